#pragma once

#include <QLabel>

// A template's picture (a bitmap or icon resource, named by its id), drawn
// for the palette it is shown with and drawn again when that palette
// changes, so that what it writes on the window in the window's text colour
// stays readable on a light desktop and a dark one alike.
class PictureBox : public QLabel
{
public:
    PictureBox(int imageId, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    void Draw();

    int m_imageId;
};
