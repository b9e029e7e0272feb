#include "Console.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace gestione::platform {

static UINT s_consoleOutputCodePage = 0;

static bool isUsable(DWORD which)
{
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

static void restoreCodePage()
{
    ::SetConsoleOutputCP(s_consoleOutputCodePage);
}

// A stream left without a handle (nothing redirected it) goes to the console of the program that
// started us, when there is one.
static void toConsole(DWORD which, FILE *stream)
{
    const HANDLE console
        = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return;
    ::SetStdHandle(which, console);
    [[maybe_unused]] FILE *reopened = std::freopen("CONOUT$", "w", stream);
}

void useStartingConsole()
{
    const bool out = isUsable(STD_OUTPUT_HANDLE), err = isUsable(STD_ERROR_HANDLE);
    if ((!out || !err) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!out)
            toConsole(STD_OUTPUT_HANDLE, stdout);
        if (!err)
            toConsole(STD_ERROR_HANDLE, stderr);
        // Our texts are UTF-8; the console's own page is given back at the end.
        s_consoleOutputCodePage = ::GetConsoleOutputCP();
        if (s_consoleOutputCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
            std::atexit(restoreCodePage);
    }
    // No "\r" added before each "\n": the CSV and the texts go out as the Linux build writes them.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

} // namespace gestione::platform
