/*
 * Colours are kept packed with red in the low byte and are turned into QColor only for drawing,
 * and back from QColor only to read the desktop palette. Offsets brighten or darken all three
 * channels together with clamping. Rounding uses integers only. The six-colour palette of a button
 * comes from one of three sources, chosen by scheme.
 */
#include "XPColour.h"

#include <algorithm>

namespace gestione::xpbutton {

Colour offsetColour(Colour c, int offset)
{
    // Clamping each channel on its own: offset 31 on a red of 240 gives 255, not a carry into
    // green.
    auto channel = [offset](int v) { return std::clamp(v + offset, 0, 255); };
    return rgbColour(channel(redOf(c)), channel(greenOf(c)), channel(blueOf(c)));
}

QColor toQColor(Colour c)
{
    return QColor(redOf(c), greenOf(c), blueOf(c));
}

Colour fromQColor(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return rgbColour(rgb.red(), rgb.green(), rgb.blue());
}

// Worked: 5/2 gives q 2 with an exact half, and q is even, so 2; 7/2 gives q 3, odd, so 4; -5/2
// works on 5/2 and returns -2.
int roundHalfEven(qint64 n, qint64 d)
{
    // Integer arithmetic: a double can land a hair off an exact half.
    const bool negative = (n < 0) != (d < 0);
    qint64 an = n < 0 ? -n : n;
    qint64 ad = d < 0 ? -d : d;
    qint64 q = an / ad;
    const qint64 twiceRest = 2 * (an % ad);
    if (twiceRest > ad || (twiceRest == ad && (q & 1)))
        ++q;
    return int(negative ? -q : q);
}

Palette systemPalette(const QPalette &qt)
{
    auto role = [&qt](QPalette::ColorRole r) { return fromQColor(qt.color(QPalette::Active, r)); };
    return {role(QPalette::Button), role(QPalette::Midlight), role(QPalette::Light),
            role(QPalette::Dark),   role(QPalette::Shadow),   role(QPalette::ButtonText)};
}

Palette buildPalette(int scheme, Colour back, Colour fore, const Palette &system)
{
    switch (scheme) {
    // Dark entries clamp at 0: with offset -192, any channel below 192 becomes 0.
    case 2:
        return {back,
                offsetColour(back, 31),
                offsetColour(back, 47),
                offsetColour(back, -64),
                offsetColour(back, -192),
                fore};
    case 3:
        return {0x00C0C0C0u, 0x00DFDFDFu, 0x00FFFFFFu, 0x00808080u, 0x00000000u, 0x00000000u};
    default:
        return system;
    }
}

} // namespace gestione::xpbutton
