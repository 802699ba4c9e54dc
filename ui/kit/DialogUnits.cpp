#include "ui/kit/DialogUnits.h"

#include <QFontMetrics>

#include <algorithm>

namespace
{
// Rounded a * b / c, halves away from zero, as the system's dialog manager rounds.
int MulDiv(int a, int b, int c)
{
    long long product = static_cast<long long>(a) * b;
    long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

constexpr DialogBaseUnits DesignedBaseUnits{6, 13};
} // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    QFontMetrics metrics(font);
    int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(letters / 26 + 1) / 2, metrics.height()};
}

int DialogXToPixels(int x, DialogBaseUnits units)
{
    return MulDiv(x, units.x, 4);
}

int DialogYToPixels(int y, DialogBaseUnits units)
{
    return MulDiv(y, units.y, 8);
}

QRect DialogToPixels(const DialogRect& rect, DialogBaseUnits units)
{
    int left = DialogXToPixels(rect.x, units);
    int top = DialogYToPixels(rect.y, units);
    return QRect(left, top, DialogXToPixels(rect.width, units), DialogYToPixels(rect.height, units));
}

namespace
{
int HeightAt(QFont& font, int pixels)
{
    font.setPixelSize(pixels);
    return QFontMetrics(font).height();
}

// The largest size, from 7 pixels up to `largest`, whose line height is
// within the designed units (6 when none is). A line grows no shorter with
// the size, so the search starts at the nominal size and looks at its
// neighbours only: a font made for every size down from the largest costs
// the start-up a quarter of a millisecond each.
int TallestWithinHeight(QFont font, int nominal, int largest)
{
    int pixels = std::clamp(nominal, 7, largest);
    if (HeightAt(font, pixels) <= DesignedBaseUnits.y)
    {
        while (pixels < largest && HeightAt(font, pixels + 1) <= DesignedBaseUnits.y)
            ++pixels;
        return pixels;
    }
    do
        --pixels;
    while (pixels > 6 && HeightAt(font, pixels) > DesignedBaseUnits.y);
    return pixels;
}
} // namespace

QFont DialogFont(const DialogTemplate& dialog)
{
    // Narrow faces first: their average width at the height of the designed
    // units is close to the designed width, so captions fit as laid out.
    static const char* const Families[] = {"DejaVu Sans Condensed", "Liberation Sans Narrow", "Sans Serif"};
    const int nominalPixels = (dialog.fontPoints * 96 + 36) / 72;
    const int startPixels = nominalPixels + 4;
    QFont best;
    int bestArea = -1;
    for (const char* family : Families)
    {
        QFont font(QString::fromLatin1(family));
        font.setStyleHint(QFont::SansSerif);
        // The sizes above the tallest within the designed height cannot fit.
        for (int pixels = TallestWithinHeight(font, nominalPixels, startPixels); pixels > 6; --pixels)
        {
            font.setPixelSize(pixels);
            const DialogBaseUnits units = BaseUnitsOf(font);
            if (units.x > DesignedBaseUnits.x || units.y > DesignedBaseUnits.y)
                continue;
            if (units.x == DesignedBaseUnits.x && units.y == DesignedBaseUnits.y)
                return font;
            // Otherwise the largest that fits, among all faces.
            if (units.x * units.y > bestArea)
            {
                bestArea = units.x * units.y;
                best = font;
            }
            break;
        }
    }
    return best;
}
