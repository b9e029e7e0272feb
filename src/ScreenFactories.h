#pragma once

namespace gestione {

class Gestione;
class WorkbookStore;

// The screens the main menu opens besides its own: each made on first use, its closeRequested()
// bringing the menu back.
class ScreenFactories
{
public:
    // `store` is the open workbook's, kept by the program's run from start to end.
    static void install(Gestione *menu, WorkbookStore *store);
};

} // namespace gestione
