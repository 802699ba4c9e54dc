#include "ui/kit/DialogStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <qdrawutil.h>

namespace
{
// Room left and right of a group box's title, where the frame line stops.
constexpr int TitleGap = 2;

QRect GroupBoxFrame(const QStyleOptionGroupBox& box)
{
    return box.rect.adjusted(0, box.fontMetrics.height() / 2, 0, 0);
}

QRect GroupBoxTitle(const QStyleOptionGroupBox& box)
{
    if (box.text.isEmpty())
        return {};
    const int indent = box.fontMetrics.averageCharWidth() + TitleGap;
    const int width = box.fontMetrics.horizontalAdvance(box.text) + 2 * TitleGap;
    return QRect(box.rect.left() + indent, box.rect.top(), std::min(width, box.rect.width() - 2 * indent),
                 box.fontMetrics.height());
}

// The face of a checked button in the highlight colour, its caption in the
// colour made to be read on it, in every state of the window.
QPalette CheckedButtonPalette(QPalette palette)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    {
        palette.setColor(group, QPalette::Button, palette.color(QPalette::Active, QPalette::Highlight).darker(115));
        palette.setColor(group, QPalette::ButtonText, palette.color(QPalette::Active, QPalette::HighlightedText));
    }
    palette.setColor(QPalette::Disabled, QPalette::Button,
                     palette.color(QPalette::Active, QPalette::Highlight).lighter(130));
    return palette;
}
} // namespace

DialogStyle::DialogStyle(QStyle* base) : QProxyStyle(base)
{
}

DialogStyle* DialogStyle::Shared()
{
    // Parented to the application so that it goes with it; a later
    // application (the tests make one after another) gets a new one. It
    // changes the application's own style, whichever that is now (the
    // desktop's, the one named by -style, or one set since): a new style
    // gets a new one, and the dialogs made before keep theirs.
    static QPointer<DialogStyle> shared;
    static QString sharedBase;
    const QString base = QApplication::style()->name();
    if (!shared || base != sharedBase)
    {
        shared = new DialogStyle(QStyleFactory::create(base));
        shared->setParent(qApp);
        sharedBase = base;
    }
    return shared;
}

int DialogStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const
{
    if (hint == SH_ComboBox_Popup)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect DialogStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                  const QWidget* widget) const
{
    if (control == CC_GroupBox)
    {
        if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option))
        {
            const QRect frame = GroupBoxFrame(*box);
            switch (subControl)
            {
            case SC_GroupBoxFrame:
                return frame;
            case SC_GroupBoxLabel:
                return GroupBoxTitle(*box);
            case SC_GroupBoxContents:
                return frame.adjusted(2, box->fontMetrics.height() - box->fontMetrics.height() / 2, -2, -2);
            default:
                break;
            }
        }
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

void DialogStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box)
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // An etched line, broken where the title stands.
    const QRect title = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    if (box->subControls & SC_GroupBoxFrame)
    {
        painter->save();
        QRegion around(box->rect);
        if (!title.isEmpty())
            around -= QRegion(title);
        painter->setClipRegion(around, Qt::IntersectClip);
        qDrawShadeRect(painter, subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget), box->palette, true, 1, 0);
        painter->restore();
    }
    if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty())
    {
        int alignment = Qt::AlignCenter | Qt::TextShowMnemonic;
        if (!proxy()->styleHint(SH_UnderlineShortcut, box, widget))
            alignment |= Qt::TextHideMnemonic;
        proxy()->drawItemText(painter, title, alignment, box->palette, box->state & State_Enabled, box->text,
                              QPalette::WindowText);
    }
}

void DialogStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    if (element == CE_PushButton && (option->state & State_On))
    {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option))
        {
            QStyleOptionButton checked(*button);
            checked.palette = CheckedButtonPalette(button->palette);
            QProxyStyle::drawControl(element, &checked, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
