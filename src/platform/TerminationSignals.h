#pragma once

#include <functional>

namespace gestione::platform {

// The requests to end the program from outside (on POSIX: SIGTERM, SIGINT, SIGHUP; on Windows the
// console's: Ctrl+C, Ctrl+Break, the console closed, and log-off or shut-down for a program with a
// console).

// Calls `handler` at once, wherever the program is: it may only do what is safe in a signal handler
// (remove a file, exitNow). Replaces any earlier handling.
void onTerminationRequestAtOnce(void (*handler)());

// Calls `action` from the event loop (nested ones included) once a request comes; needs a
// QCoreApplication. Replaces any earlier handling; a later call replaces the action.
void onTerminationRequestFromEventLoop(std::function<void()> action);

// Ends the process with `code` without running destructors or exit handlers; safe in a signal handler.
[[noreturn]] void exitNow(int code);

} // namespace gestione::platform
