// Writes the application icon as PNG files into a hicolor icon theme tree,
// one per size: OUTPUT_DIR/<size>x<size>/apps/NAME.png. Run at build time
// (offscreen) so that the menu shows the very picture the window draws.
//
//   quorrel-render-icons OUTPUT_DIR NAME SIZE...

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstdio>

#include "ui/kit/ResourceArt.h"

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 4)
    {
        std::fprintf(stderr, "usage: quorrel-render-icons OUTPUT_DIR NAME SIZE...\n");
        return 2;
    }
    const QDir output(arguments[1]);
    const QString& name = arguments[2];
    for (const QString& text : arguments.mid(3))
    {
        bool isNumber = false;
        const int size = text.toInt(&isNumber);
        if (!isNumber || size <= 0)
        {
            std::fprintf(stderr, "quorrel-render-icons: not a size: %s\n", qPrintable(text));
            return 2;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString file = output.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!output.mkpath(folder) || !DrawAppIcon(size).save(file, "PNG"))
        {
            std::fprintf(stderr, "quorrel-render-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
