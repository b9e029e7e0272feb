#pragma once

#include <functional>

namespace gestione {

// Runs `onSignal` from the event loop when the program is told to end (SIGTERM, SIGINT, SIGHUP),
// so that the locks on the workbook are released on that way out as well. A later call replaces
// the action; a signal that comes before any event loop runs waits for the first one.
void onTerminationSignal(std::function<void()> onSignal);

} // namespace gestione
