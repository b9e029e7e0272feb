#pragma once

#include "XPButtonLogic.h"
#include "XPCanvas.h"

namespace gestione::xpbutton {

// Draws one complete look (face, bevel, caption, focus) of a paint request.
void drawLook(Canvas &canvas, const Look &look);

// The colour of shading row i of h: red and green lose rg * i / h, blue
// loses b * i / h, rounded halves to even.
Colour shadingColour(int i, int h, int rg, int b);

} // namespace gestione::xpbutton
