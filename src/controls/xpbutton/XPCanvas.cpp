#include "XPCanvas.h"

#include <QImage>
#include <QPaintDevice>

#include <algorithm>
#include <cstdlib>

namespace gestione::xpbutton {

Canvas::Canvas(QPainter &painter)
    : m_p(painter)
{
    m_p.setRenderHint(QPainter::Antialiasing, false);
}

void Canvas::clear(Colour c)
{
    const QPaintDevice *d = m_p.device();
    m_p.fillRect(QRect(0, 0, d->width(), d->height()), toQColor(c));
}

void Canvas::fillRect(int left, int top, int width, int height, Colour c)
{
    if (width <= 0 || height <= 0)
        return;
    m_p.fillRect(QRect(left, top, width, height), toQColor(c));
}

void Canvas::frameRect(int left, int top, int width, int height, Colour c)
{
    if (width <= 0 || height <= 0)
        return;
    // Four exact fills rather than drawRect, whose 1-pixel pen spills one
    // pixel right and down.
    fillRect(left, top, width, 1, c);
    fillRect(left, top + height - 1, width, 1, c);
    fillRect(left, top, 1, height, c);
    fillRect(left + width - 1, top, 1, height, c);
}

void Canvas::line(int x1, int y1, int x2, int y2, Colour c)
{
    const int dx = x2 - x1, dy = y2 - y1;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0)
        return;
    if (steps == 1) {
        pixel(x1, y1, c);
        return;
    }
    // Stop one step short: QPainter would draw the end point too.
    const int ex = x1 + roundHalfEven(qint64(dx) * (steps - 1), steps);
    const int ey = y1 + roundHalfEven(qint64(dy) * (steps - 1), steps);
    // The pixels of the line are found on a one-to-one mask and filled one by one, so that on a
    // surface of device pixel ratio 2 each becomes a crisp 2x2 block, as every fill does.
    const QRect box(QPoint(std::min(x1, ex), std::min(y1, ey)), QPoint(std::max(x1, ex), std::max(y1, ey)));
    QImage mask(box.size(), QImage::Format_RGB32);
    mask.fill(Qt::black);
    {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing, false);
        mp.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        mp.drawLine(QPoint(x1, y1) - box.topLeft(), QPoint(ex, ey) - box.topLeft());
    }
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            if (mask.pixel(x, y) != qRgb(0, 0, 0))
                pixel(box.left() + x, box.top() + y, c);
        }
    }
}

void Canvas::pixel(int x, int y, Colour c)
{
    fillRect(x, y, 1, 1, c);
}

void Canvas::setFont(const QFont &font)
{
    m_p.setFont(font);
}

void Canvas::setTextColour(Colour c)
{
    m_textColour = toQColor(c);
}

void Canvas::text(const QString &s, const Rect &r)
{
    if (s.isEmpty() || r.right <= r.left || r.bottom <= r.top)
        return;
    m_p.setPen(m_textColour);
    m_p.drawText(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top),
                 Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::TextExpandTabs, s);
}

void Canvas::focusRect(const Rect &r)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    QList<QPoint> dots;
    auto dot = [&](int x, int y) {
        if (((x - r.left) + (y - r.top)) % 2 == 0)
            dots.append(QPoint(x, y));
    };
    const int last = r.right - 1, bottom = r.bottom - 1;
    for (int x = r.left; x <= last; ++x) {
        dot(x, r.top);
        if (bottom > r.top)
            dot(x, bottom);
    }
    for (int y = r.top + 1; y < bottom; ++y) {
        dot(r.left, y);
        if (last > r.left)
            dot(last, y);
    }
    // Each dot once: an inverted pixel inverted again would vanish.
    const QPainter::CompositionMode old = m_p.compositionMode();
    m_p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    for (const QPoint &p : dots)
        m_p.fillRect(QRect(p, QSize(1, 1)), Qt::white);
    m_p.setCompositionMode(old);
}

} // namespace gestione::xpbutton
