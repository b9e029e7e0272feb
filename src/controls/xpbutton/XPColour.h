#pragma once

#include <QColor>
#include <QPalette>
#include <QtGlobal>

#include <array>

namespace gestione::xpbutton {

// Colours travel through the button as &H00BBGGRR values (red in the low
// byte), the form the saved layouts use; they become QColor only at the canvas.
using Colour = quint32;

constexpr int redOf(Colour c)
{
    return int(c & 0xFFu);
}
constexpr int greenOf(Colour c)
{
    return int((c >> 8) & 0xFFu);
}
constexpr int blueOf(Colour c)
{
    return int((c >> 16) & 0xFFu);
}
constexpr Colour rgbColour(int r, int g, int b)
{
    return Colour(r & 0xFF) | (Colour(g & 0xFF) << 8) | (Colour(b & 0xFF) << 16);
}

// Adds offset to each of red, green and blue, clamped to 0..255; the top
// byte of c is dropped.
Colour offsetColour(Colour c, int offset);

QColor toQColor(Colour c);
Colour fromQColor(const QColor &c);

// n / d rounded to the nearest integer, halves to the even neighbour
// (how the shading rows of the rounded look are rounded). d > 0.
int roundHalfEven(qint64 n, qint64 d);

enum PaletteIndex { Face = 0, Light = 1, Highlight = 2, Shadow = 3, DarkShadow = 4, Text = 5 };
using Palette = std::array<Colour, 6>;

// The desktop's button colours. Windows names mapped to Qt roles the way
// Qt's own Windows theme fills them, so a Windows-like palette reads back as
// the original colours:
//   button face -> Button, 3D light -> Midlight, button highlight -> Light,
//   button shadow -> Dark, 3D dark shadow -> Shadow, button text -> ButtonText.
// The Active group is used so a disabled button keeps the same palette.
Palette systemPalette(const QPalette &qt);

// Scheme 2 derives everything from back/fore, scheme 3 is the fixed classic
// grey set, any other scheme follows the desktop (system).
Palette buildPalette(int scheme, Colour back, Colour fore, const Palette &system);

} // namespace gestione::xpbutton
