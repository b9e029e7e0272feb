#pragma once

namespace gestione::platform {

// For the commands without windows (--help, --version, --esporta): the standard output and error
// reach the console or the pipe the program was started from, and take the bytes as they are (no
// line ends added). A windowed program on Windows starts without them.
void useStartingConsole();

} // namespace gestione::platform
