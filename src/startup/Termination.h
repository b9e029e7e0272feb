#pragma once

#include <functional>

namespace gestione {

// While the workbook is only being read (before the start-up window runs), a termination signal
// (SIGTERM, SIGINT, SIGHUP) ends the program at once, wherever it is, removing the lock file it holds:
// nothing has been written yet, so nothing is lost.
void endAtOnceOnTerminationSignal();

// From then on: runs `onSignal` from the event loop (nested ones included, such as an open message
// box), so that the run ends through the window's own way out. A later call replaces the action.
void onTerminationSignal(std::function<void()> onSignal);

// The end of the user's session (log-off, shut-down) on Windows: `onSessionEnd` runs at once, and
// Windows waits for it; the program ends after it. On Linux the session ends with SIGTERM (above).
void onSessionEnd(std::function<void()> onSessionEnd);

} // namespace gestione
