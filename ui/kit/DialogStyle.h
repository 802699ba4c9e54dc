#pragma once

#include <QProxyStyle>

// The application's style with the few changes that keep the templates'
// controls legible as they were laid out:
// - drop-down lists open as lists of as many rows as their template allows
//   (the style's default, a menu as tall as the screen, ignores that count);
// - a group box's frame starts halfway down its title, which cuts it, so
//   that the rows the template places below the title lie inside the frame;
// - a checked push-like button (an output switched on, the panel shown)
//   has a face in the highlight colour, not a barely darker grey.
class DialogStyle : public QProxyStyle
{
public:
    // Changes base (owned; the application's desktop style when null).
    explicit DialogStyle(QStyle* base = nullptr);

    // The one instance every dialog's controls use; it lives as long as the application.
    static DialogStyle* Shared();

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};
