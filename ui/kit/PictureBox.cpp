#include "ui/kit/PictureBox.h"

#include <QEvent>

#include "ui/kit/ResourceArt.h"

PictureBox::PictureBox(int imageId, QWidget* parent) : QLabel(parent), m_imageId(imageId)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAccessibleName(PictureName(imageId));
    setAccessibleDescription(PictureDescription(imageId));
}

QSize PictureBox::sizeHint() const
{
    EnsureDrawn();
    return QLabel::sizeHint();
}

QSize PictureBox::minimumSizeHint() const
{
    EnsureDrawn();
    return QLabel::minimumSizeHint();
}

void PictureBox::changeEvent(QEvent* event)
{
    // A picture not drawn yet is drawn with the palette it is first shown with.
    if (event->type() == QEvent::PaletteChange && m_drawn)
        Draw();
    QLabel::changeEvent(event);
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    EnsureDrawn();
    QLabel::paintEvent(event);
}

void PictureBox::EnsureDrawn() const
{
    if (!m_drawn)
        const_cast<PictureBox*>(this)->Draw(); // the picture is what the box is, drawn late
}

void PictureBox::Draw()
{
    m_drawn = true;
    QPixmap pixmap = LoadBitmapResource(m_imageId, palette());
    if (pixmap.isNull())
        pixmap = LoadIconResource(m_imageId).pixmap(32, 32);
    setPixmap(pixmap);
}
