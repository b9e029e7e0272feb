/*
 * Gives the menu one factory per side screen (three in all). Each factory builds its screen
 * through the given maker and connects the screen's closeRequested() to the menu's showMenu(), so
 * leaving any side screen brings the menu back.
 */
#include "ScreenFactories.h"

#include "Anagrafe.h"
#include "Gestione.h"
#include "Intestazione.h"
#include "Tesseramento.h"

namespace gestione {

namespace {

// A screen made by `make`, whose closeRequested() brings the menu back.
template<class Screen, class Make>
Gestione::ScreenFactory backToMenu(Make make)
{
    // `make` is captured by copy, so the factory outlives install(). The menu passed in is the
    // connection's receiver, so Qt drops the connection if the menu is destroyed.
    return [make](Gestione *menu) {
        Screen *screen = make();
        QObject::connect(screen, &Screen::closeRequested, menu, &Gestione::showMenu);
        return screen;
    };
}

} // namespace

void ScreenFactories::install(Gestione *menu, WorkbookStore *store)
{
    menu->setScreenFactory(Gestione::Screen::Tesseramento,
                           backToMenu<Tesseramento>([] { return new Tesseramento; }));
    menu->setScreenFactory(Gestione::Screen::Anagrafe,
                           backToMenu<Anagrafe>([store] { return new Anagrafe(store); }));
    menu->setScreenFactory(Gestione::Screen::Intestazione,
                           backToMenu<Intestazione>([] { return new Intestazione; }));
}

} // namespace gestione
