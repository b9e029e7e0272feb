#pragma once

#include <functional>

namespace gestione::platform {

// The requests to end the program from outside (on POSIX: SIGTERM, SIGINT, SIGHUP; on Windows the
// console's: Ctrl+C, Ctrl+Break, the console closed, and log-off or shut-down for a program with a
// console; and for a program with windows, the end of the session before onSessionEnd()).

// Calls `handler` at once, wherever the program is: it may only do what is safe in a signal handler
// (remove a file, exitNow). Replaces any earlier handling.
void onTerminationRequestAtOnce(void (*handler)());

// Calls `action` from the event loop (nested ones included) once a request comes; needs a
// QCoreApplication. Replaces any earlier handling; a later call replaces the action.
void onTerminationRequestFromEventLoop(std::function<void()> action);

// The end of the user's session (log-off, shut-down) for the program with windows, once `action` is
// set: on Windows a hidden window of ours answers the end-of-session messages, tells Windows why to
// wait, runs `action` (which saves and releases) and ends the process. Until then, or when the
// session ends while the program is only reading, it is a termination request. On Linux the session's
// end is SIGTERM, a termination request: `action` is not called there. Needs a QCoreApplication.
void onSessionEnd(std::function<void()> action);

// Ends the process with `code` without running destructors or exit handlers; safe in a signal handler.
[[noreturn]] void exitNow(int code);

} // namespace gestione::platform
