#include "ScreenFactories.h"

#include "Anagrafe.h"
#include "Gestione.h"
#include "Intestazione.h"

namespace gestione {

void ScreenFactories::install(Gestione *menu, WorkbookStore *store)
{
    menu->setScreenFactory(Gestione::Screen::Anagrafe, [store](Gestione *menu) {
        auto *screen = new Anagrafe(store);
        QObject::connect(screen, &Anagrafe::closeRequested, menu, &Gestione::showMenu);
        return screen;
    });
    menu->setScreenFactory(Gestione::Screen::Intestazione, [](Gestione *menu) {
        auto *screen = new Intestazione;
        QObject::connect(screen, &Intestazione::closeRequested, menu, &Gestione::showMenu);
        return screen;
    });
}

} // namespace gestione
