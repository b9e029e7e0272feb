#pragma once

// The main menu as the program wires it, with its screens, over a store (open or not).

#include "Gestione.h"
#include "ScreenFactories.h"
#include "WorkbookStore.h"
#include "XPButton.h"

#include <QtTest>

namespace gestione::test {

struct ProgramMenu
{
    WorkbookStore store;
    Gestione menu;

    ProgramMenu()
    {
        ScreenFactories::install(&menu, &store);
        menu.showMenu();
        QVERIFY(QTest::qWaitForWindowActive(&menu));
    }

    // Presses the menu's button and gives the screen it opened, once it is the active window.
    template<class Screen>
    Screen *open(XPButton *button, Gestione::Screen which)
    {
        emit button->Click();
        auto *screen = qobject_cast<Screen *>(menu.screen(which));
        if (screen && !QTest::qWaitForWindowActive(screen))
            return nullptr;
        return screen;
    }
};

} // namespace gestione::test
