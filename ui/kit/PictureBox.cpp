#include "ui/kit/PictureBox.h"

#include <QEvent>

#include "ui/kit/ResourceArt.h"

PictureBox::PictureBox(int imageId, QWidget* parent) : QLabel(parent), m_imageId(imageId)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAccessibleName(PictureName(imageId));
    setAccessibleDescription(PictureDescription(imageId));
    Draw();
}

void PictureBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        Draw();
    QLabel::changeEvent(event);
}

void PictureBox::Draw()
{
    QPixmap pixmap = LoadBitmapResource(m_imageId, palette());
    if (pixmap.isNull())
        pixmap = LoadIconResource(m_imageId).pixmap(32, 32);
    setPixmap(pixmap);
}
