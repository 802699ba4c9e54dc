#pragma once

#include <QLabel>

// A template's picture (a bitmap or icon resource, named by its id), drawn
// for the palette it is shown with and drawn again when that palette
// changes, so that what it writes on the window in the window's text colour
// stays readable on a light desktop and a dark one alike.
//
// The picture is drawn when it is first painted or measured, not when the
// box is made: the first drawing readies the painter and loads the fonts it
// writes with, which would otherwise hold back the window's first showing.
class PictureBox : public QLabel
{
public:
    PictureBox(int imageId, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Its size is that of the picture: measuring draws it, as painting does.
    void EnsureDrawn() const;
    void Draw();

    int m_imageId;
    bool m_drawn = false;
};
