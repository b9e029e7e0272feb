#pragma once

#include "XPButtonLogic.h"

#include <QFont>
#include <QPainter>

namespace gestione::xpbutton {

// The few drawing operations the looks are written in, with GDI's pixel
// rules on top of an aliased QPainter: lines leave out their end point,
// framed and filled rectangles cover exactly left..left+width-1.
class Canvas
{
public:
    explicit Canvas(QPainter &painter);

    void clear(Colour c);
    void fillRect(int left, int top, int width, int height, Colour c);
    void frameRect(int left, int top, int width, int height, Colour c);
    void line(int x1, int y1, int x2, int y2, Colour c);
    void pixel(int x, int y, Colour c);

    void setFont(const QFont &font);
    void setTextColour(Colour c);
    // One line, centred both ways, tabs expanded, '&' marks the access key.
    void text(const QString &s, const Rect &r);
    // Every other pixel of the border of r inverted, starting at its corner.
    void focusRect(const Rect &r);

private:
    QPainter &m_p;
    QColor m_textColour;
};

} // namespace gestione::xpbutton
