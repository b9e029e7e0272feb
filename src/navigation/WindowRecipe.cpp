/*
 * Implements the window pieces: the button of the common look, the conversion from twips to pixels
 * at a window's logical resolution, placing controls by twips, the footer label, and showing a
 * window raised and active.
 */
#include "WindowRecipe.h"

#include "XPButton.h"

#include <QLabel>

#include <cmath>

namespace gestione::recipe {

XPButton *button(QWidget *parent, const char *name, const QString &caption, const QString &toolTip)
{
    auto *b = make<XPButton>(parent, name);
    b->setButtonType(3);
    b->setColorScheme(1);
    b->setShowFocusRect(true);
    b->setCaption(caption);
    // An empty tooltip leaves the button without one.
    if (!toolTip.isEmpty())
        b->setToolTip(toolTip);
    return b;
}

int twipsToPixels(int twips, int dotsPerInch)
{
    // Rounds to the nearest pixel: 1000 twips at 96 dpi is 66.67, so 67.
    return int(std::lround(double(twips) * dotsPerInch / 1440.0));
}

QRect toPixels(const Twips &t, const QWidget *window)
{
    const int dx = window->logicalDpiX();
    const int dy = window->logicalDpiY();
    // Both edges are converted, so that neighbours that touch in twips touch in pixels.
    const int left = twipsToPixels(t.left, dx);
    const int top = twipsToPixels(t.top, dy);
    // Example at 96 dpi: left 100 and width 100 twips give left 7 and right 13, so width 6; a
    // neighbour at left 200 also starts at 13, with no gap.
    return QRect(left, top, twipsToPixels(t.left + t.width, dx) - left,
                 twipsToPixels(t.top + t.height, dy) - top);
}

void place(QWidget *control, const Twips &twips)
{
    // The resolution comes from control->window(), so the control must already be on its window.
    control->setGeometry(toPixels(twips, control->window()));
}

void place(std::initializer_list<std::pair<QWidget *, Twips>> table)
{
    for (const auto &[control, twips] : table)
        place(control, twips);
}

QLabel *footer(QWidget *window)
{
    return make<QLabel>(window, "Label14", FooterText);
}

void showWindow(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace gestione::recipe
