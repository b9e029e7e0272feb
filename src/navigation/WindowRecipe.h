#pragma once

// The pieces every window of the program is built from (docs/WindowRecipe.md): controls made with
// their screen names, placed by a table of twips or by row layouts, buttons of one look, one footer.

#include <QMargins>
#include <QRect>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <utility>

class QLabel;

namespace gestione {

class XPButton;

namespace recipe {

// A control of a window, named as on the screen.
template<class T, class... Args>
T *make(QWidget *parent, const char *name, Args &&...args)
{
    auto *control = new T(std::forward<Args>(args)..., parent);
    control->setObjectName(QLatin1String(name));
    return control;
}

// The program's push button as the screens use it: type 3, colours of the system, focus mark.
XPButton *button(QWidget *parent, const char *name, const QString &caption, const QString &toolTip = {});

// A position on the screen in twips (1/1440 inch) from the window's top left corner.
struct Twips
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Twips to logical pixels with the window's logical resolution (at 96 dpi, 15 twips a pixel).
int twipsToPixels(int twips, int dotsPerInch);
QRect toPixels(const Twips &twips, const QWidget *window);
// Places a control at its twips position on its window, or each control of a table.
void place(QWidget *control, const Twips &twips);
void place(std::initializer_list<std::pair<QWidget *, Twips>> table);

// The footer every screen carries at its bottom, named as on the screen (`Label14`).
inline const QString FooterText
    = QStringLiteral("Gestione Brunivo ONLUS - applicativo per la segreteria dell'associazione");
QLabel *footer(QWidget *window);

// The window's edge around a screen built of row layouts: the sides, the top above the first row
// and the bottom below the last.
constexpr int SideMargin = 20;
constexpr int TopMargin = 12;
constexpr int BottomMargin = 10;
constexpr QMargins WindowMargins{SideMargin, TopMargin, SideMargin, BottomMargin};

// Shows a window without making it modal, raised and active.
void showWindow(QWidget *window);

} // namespace recipe
} // namespace gestione
