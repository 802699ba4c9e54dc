#pragma once

#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QString>

// The program's pictures, drawn in code at their resource sizes:
//   128 the application icon (also shown in the About box),
//   130 the logo bitmap beside the main window's voltage entry, its caption
//       in the palette's window text colour,
//   138 the script panel's timing illustration of two steps.
// An unknown id gives a null pixmap or icon.
QPixmap LoadBitmapResource(int id, const QPalette& palette = QPalette());
QIcon LoadIconResource(int id);

// A picture's text alternative, for assistive technology: its name, and
// what it shows where a name cannot say it. Empty for an unknown id.
QString PictureName(int id);
QString PictureDescription(int id);

// The application icon drawn afresh at size x size pixels, for the desktop's
// icon theme, which wants sizes the window's icon does not carry; drawing
// beats scaling at every size. Needs a QGuiApplication like the loaders.
QImage DrawAppIcon(int size);
