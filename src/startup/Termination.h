#pragma once

#include <functional>

namespace gestione {

// Runs `onSignal` from the event loop when the program is told to end (SIGTERM, SIGINT, SIGHUP),
// so that the locks on the workbook are released on that way out as well.
void onTerminationSignal(std::function<void()> onSignal);

} // namespace gestione
