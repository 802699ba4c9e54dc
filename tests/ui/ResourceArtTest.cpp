/*
 * Checks the pictures that the loaders and DrawAppIcon hand out, judging them by size,
 * transparency and rough colour instead of by a stored reference picture. Sizes that later pixel
 * reads depend on are checked with ASSERT, because a read outside a QImage gives no useful pixel.
 */
#include "ui/kit/ResourceArt.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include "resources/ResourceIds.h"

namespace
{
// The margin over both other channels keeps out greys and pale tints: (0, 128, 0) passes, while
// (200, 255, 200) fails, as 255 is not above 260.
bool IsGreen(QRgb pixel)
{
    return qGreen(pixel) > qRed(pixel) + 60 && qGreen(pixel) > qBlue(pixel) + 60;
}

// The margin is wider than for green, so the orange (255, 180, 0) does not count: 255 is not above
// 260.
bool IsRed(QRgb pixel)
{
    return qRed(pixel) > qGreen(pixel) + 80 && qRed(pixel) > qBlue(pixel) + 80;
}
} // namespace

TEST(ResourceArt, LogoFillsItsPictureBox)
{
    QPixmap logo = LoadBitmapResource(ResourceId::LogoBitmap);
    EXPECT_EQ(logo.size(), QSize(51, 57));
}

TEST(ResourceArt, AppIconHasSmallAndLargeSizes)
{
    QList<QSize> sizes = LoadIconResource(ResourceId::AppIcon).availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
}

// The window's icon is loaded from the drawings the build made for the
// desktop, built into the program, and is the very drawing.
TEST(ResourceArt, DesktopIconIsTheWindowsIconAtItsSizes)
{
    const QIcon windowIcon = LoadIconResource(ResourceId::AppIcon);
    for (int size : {16, 32, 48})
    {
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/quorrel/window-icon/%1.png").arg(size))) << size << " pixels";
        const QImage drawn = DrawAppIcon(size).convertToFormat(QImage::Format_ARGB32);
        // QImage counts images of different formats as unequal, so both sides are brought to
        // ARGB32 before they are compared.
        const QImage shown = windowIcon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(drawn, shown) << size << " pixels";
    }
}

// The emblem is a rounded square: its corners stay clear and its middle is
// covered, at the small menu sizes and the large ones alike.
TEST(ResourceArt, DesktopIconFillsEachSizeWithRoundedCorners)
{
    for (int size : {16, 22, 24, 64, 128, 256})
    {
        const QImage icon = DrawAppIcon(size).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(icon.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << size << " pixels";
        EXPECT_EQ(qAlpha(icon.pixel(size - 1, size - 1)), 0) << size << " pixels";
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255) << size << " pixels";
        // The middle column, one row below the top edge: (8, 1) for size 16. It shows that the
        // square reaches the edge there and is not just a blob in the centre.
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, 1)), 255) << size << " pixels";
    }
}

TEST(ResourceArt, TimingPictureIsOpaqueWithOnAndOffLevels)
{
    QImage timing = LoadBitmapResource(ResourceId::ScriptTimingBitmap).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(timing.size(), QSize(180, 266));

    // One matching pixel anywhere is enough for green and for red, while a single pixel with alpha
    // below 255 clears opaque for good.
    bool green = false;
    bool red = false;
    bool opaque = true;
    for (int y = 0; y < timing.height(); ++y)
    {
        for (int x = 0; x < timing.width(); ++x)
        {
            QRgb pixel = timing.pixel(x, y);
            green = green || IsGreen(pixel);
            red = red || IsRed(pixel);
            opaque = opaque && qAlpha(pixel) == 255;
        }
    }
    EXPECT_TRUE(green);
    EXPECT_TRUE(red);
    EXPECT_TRUE(opaque);
}

TEST(ResourceArt, UnknownIdsGiveNothing)
{
    EXPECT_TRUE(LoadBitmapResource(0).isNull());
    EXPECT_TRUE(LoadBitmapResource(ResourceId::MainWindow).isNull());
    // The logo id does load as a bitmap, so this shows that the icon loader turns down an id of
    // another kind, not just an unknown number.
    EXPECT_TRUE(LoadIconResource(ResourceId::LogoBitmap).isNull());
    EXPECT_TRUE(LoadIconResource(-1).isNull());
}
