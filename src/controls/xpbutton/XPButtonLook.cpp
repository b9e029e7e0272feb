/*
 * Turns one Look snapshot into drawing calls on a Canvas. drawLook fills the face colour first. It
 * then hands a disabled button to drawDisabled, or picks the released or pressed routine for
 * button types 1 to 7; any other type or state leaves only the face. The per-type routines share
 * small helpers for the dotted focus rectangle, row-by-row shading, the embossed caption and the
 * rounded border of types 3 and 4. Colours come from palette roles, from fixed values, or from
 * shifts of the face colour through offsetColour. Enabled looks use the text colour drawLook sets,
 * while the disabled paths set their own.
 */
#include "XPButtonLook.h"

namespace gestione::xpbutton {

namespace {

// Type 3 ("XP" blue) colours.
constexpr Colour Type3Border = 0x00733C00;
constexpr Colour Type3Corner = 0x007B4D10;
constexpr Colour White = 0x00FFFFFF;
// Type 5 border.
constexpr Colour Type5Border = 0x00CC9999;

// Types 3, 4 and 5 never call this: 3 and 5 draw their own focus marks, and 4 shows none.
void dottedFocus(Canvas &c, const Look &k)
{
    if (k.focusFlag)
        c.focusRect(k.focusRect);
}

void shading(Canvas &c, const Look &k, int firstRow, int rg, int b)
{
    // Rows above firstRow keep the face fill. For type 3 released at height 26, row 1 loses
    // round(75/26) = 3 in red and green and round(50/26) = 2 in blue, giving 252, 252, 253. Row 26
    // gives 180, 180, 205.
    for (int i = firstRow; i <= k.height; ++i)
        c.line(0, i, k.width, i, shadingColour(i, k.height, rg, b));
}

void embossedCaption(Canvas &c, const Look &k, Colour light, Colour dark)
{
    // The light copy goes in the pressed box, which starts 2 pixels further right and down, and
    // the dark copy is drawn second over it. Only the light edge of the first copy stays visible.
    c.setTextColour(light);
    c.text(k.caption, k.pressedTextRect);
    c.setTextColour(dark);
    c.text(k.caption, k.textRect);
}

// ---- type 1: bevel with the four corner pixels cut

void type1Border(Canvas &c, const Look &k)
{
    const int w = k.width, h = k.height;
    const Colour dark = k.palette[DarkShadow];
    c.line(1, 0, w - 1, 0, dark);
    c.line(1, h - 1, w - 1, h - 1, dark);
    c.line(0, 1, 0, h - 1, dark);
    c.line(w - 1, 1, w - 1, h - 1, dark);
}

void type1Released(Canvas &c, const Look &k)
{
    const int w = k.width, h = k.height;
    const Palette &p = k.palette;
    // The border comes first, then highlight and light lines on the top and left. The shadow lines
    // on the bottom and right are drawn last, so they win where the lines meet.
    type1Border(c, k);
    c.line(1, 1, w - 2, 1, p[Highlight]);
    c.line(1, 1, 1, h - 2, p[Highlight]);
    c.line(2, 2, w - 3, 2, p[Light]);
    c.line(2, 2, 2, h - 3, p[Light]);
    c.line(1, h - 2, w - 1, h - 2, p[Shadow]);
    c.line(w - 2, 1, w - 2, h - 1, p[Shadow]);
    c.text(k.caption, k.textRect);
    dottedFocus(c, k);
}

void type1Pressed(Canvas &c, const Look &k)
{
    const int w = k.width, h = k.height;
    const Palette &p = k.palette;
    type1Border(c, k);
    // Two shadow frames, then a sunken edge 3 to 4 pixels in. The caption moves to the pressed
    // box.
    c.frameRect(1, 1, w - 2, h - 2, p[Shadow]);
    c.frameRect(2, 2, w - 4, h - 4, p[Shadow]);
    // Sunken inside: dark top and left, light bottom and right.
    c.line(3, 3, w - 3, 3, p[DarkShadow]);
    c.line(3, 3, 3, h - 3, p[DarkShadow]);
    c.line(4, h - 4, w - 3, h - 4, p[Light]);
    c.line(w - 4, 4, w - 4, h - 3, p[Light]);
    c.text(k.caption, k.pressedTextRect);
    dottedFocus(c, k);
}

// ---- type 2: classic bevel, full rectangle

void type2Released(Canvas &c, const Look &k)
{
    const int w = k.width, h = k.height;
    const Palette &p = k.palette;
    c.text(k.caption, k.textRect);
    // isDefault is set whenever the button has focus. A focused button gets its bevel inset by one
    // pixel plus an outer dark frame, and that frame is drawn after the dotted focus.
    if (!k.isDefault) {
        c.frameRect(0, 0, w - 1, h - 1, p[Highlight]);
        c.frameRect(1, 1, w - 2, h - 2, p[Light]);
        c.line(w - 1, 0, w - 1, h, p[DarkShadow]);
        c.line(0, h - 1, w, h - 1, p[DarkShadow]);
        c.line(w - 2, 1, w - 2, h - 1, p[Shadow]);
        c.line(1, h - 2, w - 2, h - 2, p[Shadow]);
        return;
    }
    c.frameRect(1, 1, w - 2, h - 2, p[Highlight]);
    c.frameRect(2, 2, w - 4, h - 4, p[Light]);
    c.line(w - 2, 1, w - 2, h - 1, p[DarkShadow]);
    c.line(1, h - 2, w - 1, h - 2, p[DarkShadow]);
    c.line(w - 3, 2, w - 3, h - 1, p[Shadow]);
    c.line(2, h - 3, w - 2, h - 3, p[Shadow]);
    dottedFocus(c, k);
    c.frameRect(0, 0, w, h, p[DarkShadow]);
}

void type2Pressed(Canvas &c, const Look &k)
{
    const int w = k.width, h = k.height;
    const Palette &p = k.palette;
    // The caption is drawn first, so the frames are painted over any text that reaches the edge.
    c.text(k.caption, k.pressedTextRect);
    c.frameRect(0, 0, w, h, p[DarkShadow]);
    c.frameRect(1, 1, w - 2, h - 2, p[Shadow]);
    dottedFocus(c, k);
}

// ---- type 3: blue rounded button

// Sides two pixels short of each corner, and one pixel inside each corner: types 3 and 4.
void roundedBorder(Canvas &c, const Look &k, Colour side, Colour corner)
{
    // Each side stops two pixels short of the corners. The single pixel at (1, 1) and its mirrors
    // closes the diagonal that the twelve-pixel outline cut leaves open.
    const int w = k.width, h = k.height;
    c.line(2, 0, w - 2, 0, side);
    c.line(2, h - 1, w - 2, h - 1, side);
    c.line(0, 2, 0, h - 2, side);
    c.line(w - 1, 2, w - 1, h - 2, side);
    c.pixel(1, 1, corner);
    c.pixel(1, h - 2, corner);
    c.pixel(w - 2, 1, corner);
    c.pixel(w - 2, h - 2, corner);
}

// The inner frame and the three lines every look of type 3 draws, each in its own colours.
void type3Inner(Canvas &c, const Look &k, Colour frame, Colour bottom, Colour top, Colour second)
{
    const int w = k.width, h = k.height;
    // The outer blue border uses fixed colours in every state. Only the inner frame and the three
    // lines change colour.
    roundedBorder(c, k, Type3Border, Type3Corner);
    c.frameRect(1, 2, w - 2, h - 4, frame);
    c.line(2, h - 2, w - 2, h - 2, bottom);
    c.line(2, 1, w - 2, 1, top);
    c.line(1, 2, w - 1, 2, second);
}

void type3Released(Canvas &c, const Look &k)
{
    const int w = k.width, h = k.height;
    shading(c, k, 1, 75, 50);
    c.text(k.caption, k.textRect);
    type3Inner(c, k, 0x00E7AE8C, 0x00EF826B, 0x00FFE7CE, 0x00F7D7BD);
    // Focus on type 3 shows as two white vertical lines inside the frame rather than a dotted
    // rectangle.
    if (k.focusFlag) {
        c.line(2, 3, 2, h - 3, White);
        c.line(w - 3, 3, w - 3, h - 3, White);
    }
}

void type3Pressed(Canvas &c, const Look &k)
{
    const int w = k.width, h = k.height;
    // Shading starts at row 3 and loses more per row (85, 60), so the face is darker. The last row
    // comes to 170, 170, 195.
    shading(c, k, 3, 85, 60);
    c.text(k.caption, k.pressedTextRect);
    type3Inner(c, k, 0x00FF8080, 0x00404040, 0x00000000, 0x00E0E0E0);
    // The two side lines are drawn on every pressed look, whether or not the button has focus.
    c.line(2, 3, 2, h - 3, 0x00E0E0E0);
    c.line(w - 3, 3, w - 3, h - 3, White);
}

void type3Disabled(Canvas &c, const Look &k)
{
    // Lighter shading (60, 40) and an embossed caption. The inner lines are drawn after the
    // caption, over it.
    shading(c, k, 1, 60, 40);
    embossedCaption(c, k, k.palette[Highlight], k.palette[Shadow]);
    type3Inner(c, k, 0x00FDBA99, 0x00FE8A71, 0x00FFEAD0, 0x00FAD9BF);
}

// ---- type 4: rounded face, edge shaded from the face colour

void type4Border(Canvas &c, const Look &k)
{
    // Border and corner pixels share one colour: the face shifted by -64.
    const Colour edge = offsetColour(k.palette[Face], -64);
    roundedBorder(c, k, edge, edge);
}

void type4Released(Canvas &c, const Look &k)
{
    const int w = k.width, h = k.height;
    const Colour face = k.palette[Face];
    type4Border(c, k);
    // Shade falls on the bottom and right edges.
    c.line(2, h - 2, w - 2, h - 2, offsetColour(face, -32));
    c.line(w - 2, 2, w - 2, h - 2, offsetColour(face, -32));
    c.line(2, h - 3, w - 2, h - 3, offsetColour(face, -16));
    c.line(w - 3, 2, w - 3, h - 3, offsetColour(face, -16));
    c.text(k.caption, k.textRect);
}

void type4Pressed(Canvas &c, const Look &k)
{
    const int w = k.width, h = k.height;
    const Colour face = k.palette[Face];
    type4Border(c, k);
    // Pressed in: the shade moves to the top and left edges.
    c.line(2, 1, w - 2, 1, offsetColour(face, -32));
    c.line(1, 2, 1, h - 2, offsetColour(face, -32));
    c.line(2, 2, w - 2, 2, offsetColour(face, -16));
    c.line(2, 2, 2, h - 2, offsetColour(face, -16));
    c.text(k.caption, k.pressedTextRect);
}

// ---- type 5: flat, lightly shaded, thin border

void type5Look(Canvas &c, const Look &k, int topOffset, int bottomOffset)
{
    const int w = k.width, h = k.height;
    const Colour face = k.palette[Face];
    // Offset runs linearly from the top row to the bottom row.
    for (int i = 0; i < h; ++i) {
        // The offset runs from topOffset to bottomOffset across the rows. At height 26, released,
        // the last row gets 26 + (-14 * 25) / 25 = 12. A one-row button avoids dividing by h - 1 =
        // 0 and uses topOffset.
        const int offset
            = h > 1 ? topOffset + roundHalfEven(qint64(bottomOffset - topOffset) * i, h - 1) : topOffset;
        c.line(0, i, w, i, offsetColour(face, offset));
    }
    c.frameRect(0, 0, w, h, Type5Border);
    // The caption stays in place when pressed.
    c.text(k.caption, k.textRect);
    if (k.focusFlag) {
        const Rect &f = k.focusRect;
        // The focus box's right and bottom are exclusive, so its width is right - left. At 96x26
        // this is a solid frame at (4, 4), 88x18, in the border colour.
        c.frameRect(f.left, f.top, f.right - f.left, f.bottom - f.top, Type5Border);
    }
}

// ---- type 6: classic bevel with face-tinted light lines

void type6Released(Canvas &c, const Look &k)
{
    const int w = k.width, h = k.height;
    const Palette &p = k.palette;
    // The face shifted by +8 takes the place of the highlight and light colours in both outer
    // frames.
    const Colour tint = offsetColour(p[Face], 8);
    c.text(k.caption, k.textRect);
    c.frameRect(0, 0, w - 1, h - 1, tint);
    c.frameRect(1, 1, w - 2, h - 2, tint);
    c.line(w - 1, 0, w - 1, h, p[DarkShadow]);
    c.line(0, h - 1, w, h - 1, p[DarkShadow]);
    c.line(w - 2, 1, w - 2, h - 1, p[Shadow]);
    c.line(1, h - 2, w - 2, h - 2, p[Shadow]);
    dottedFocus(c, k);
}

void type6Pressed(Canvas &c, const Look &k)
{
    const int w = k.width, h = k.height;
    const Palette &p = k.palette;
    c.text(k.caption, k.pressedTextRect);
    c.frameRect(0, 0, w, h, p[DarkShadow]);
    c.frameRect(1, 1, w - 2, h - 2, p[Shadow]);
    // A third frame 2 pixels in, in the same tint, sits inside the dark and shadow frames.
    c.frameRect(2, 2, w - 4, h - 4, offsetColour(p[Face], 8));
    dottedFocus(c, k);
}

// ---- type 7: plain

void type7Look(Canvas &c, const Look &k, bool pressed)
{
    // The frame is Shadow when released and DarkShadow when pressed, and the caption moves to the
    // pressed box.
    c.frameRect(0, 0, k.width, k.height, k.palette[pressed ? DarkShadow : Shadow]);
    c.text(k.caption, pressed ? k.pressedTextRect : k.textRect);
    dottedFocus(c, k);
}

void drawDisabled(Canvas &c, const Look &k)
{
    // A disabled look draws no bevel or border except on type 3. Types 1, 2 and 7 get the embossed
    // caption, type 4 embosses with face +47 and -64, and types 5 and 6 get a flat caption in
    // Shadow. Any other type shows only the face.
    const Palette &p = k.palette;
    switch (k.buttonType) {
    case 1:
    case 2:
    case 7:
        embossedCaption(c, k, p[Highlight], p[Shadow]);
        break;
    case 3:
        type3Disabled(c, k);
        break;
    case 4:
        embossedCaption(c, k, offsetColour(p[Face], 47), offsetColour(p[Face], -64));
        break;
    case 5:
    case 6:
        c.setTextColour(p[Shadow]);
        c.text(k.caption, k.textRect);
        break;
    default:
        break;
    }
}

} // namespace

Colour shadingColour(int i, int h, int rg, int b)
{
    const int redGreen = 255 - roundHalfEven(qint64(rg) * i, h);
    return rgbColour(redGreen, redGreen, 255 - roundHalfEven(qint64(b) * i, h));
}

void drawLook(Canvas &c, const Look &k)
{
    // Both calls use the face colour, so the whole canvas starts as plain face before any line.
    c.clear(k.palette[Face]);
    c.fillRect(0, 0, k.width, k.height, k.palette[Face]);
    // A disabled button ignores the state, so it looks the same whether pressed or released.
    if (!k.enabled) {
        drawDisabled(c, k);
        return;
    }
    c.setTextColour(k.palette[Text]);
    const bool pressed = k.state == Pressed;
    // Any state other than Released (0) or Pressed (2) is left as a plain face.
    if (!pressed && k.state != Released)
        return;
    switch (k.buttonType) {
    case 1:
        pressed ? type1Pressed(c, k) : type1Released(c, k);
        break;
    case 2:
        pressed ? type2Pressed(c, k) : type2Released(c, k);
        break;
    case 3:
        pressed ? type3Pressed(c, k) : type3Released(c, k);
        break;
    case 4:
        pressed ? type4Pressed(c, k) : type4Released(c, k);
        break;
    case 5:
        // Released type 5 runs from +26 at the top to +12 at the bottom. Pressed runs from +16 to
        // -26, so its lower rows fall below the face colour.
        pressed ? type5Look(c, k, 16, -26) : type5Look(c, k, 26, 12);
        break;
    case 6:
        pressed ? type6Pressed(c, k) : type6Released(c, k);
        break;
    case 7:
        type7Look(c, k, pressed);
        break;
    default:
        break;
    }
}

} // namespace gestione::xpbutton
