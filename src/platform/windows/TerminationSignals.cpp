#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <windows.h>

namespace gestione::platform {

// The console's requests: Ctrl+C, Ctrl+Break, its window closed, and log-off or shut-down for a
// program that has a console. The system calls the handler on a thread of its own.
static void (*s_atOnce)() = nullptr;
static std::function<void()> s_action;
static std::atomic<bool> s_requested = false;

static bool isRequestToEnd(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT
        || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

static BOOL WINAPI callAtOnce(DWORD event)
{
    if (!isRequestToEnd(event) || !s_atOnce)
        return FALSE;
    s_atOnce();
    return TRUE;
}

static BOOL WINAPI wakeEventLoop(DWORD event)
{
    if (!isRequestToEnd(event))
        return FALSE;
    if (!s_requested.exchange(true) && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                if (s_action)
                    s_action();
            },
            Qt::QueuedConnection);
    // For a closed console, a log-off or a shut-down the system ends the process as soon as this
    // returns: wait here until the event loop has ended it.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        ::Sleep(INFINITE);
    return TRUE;
}

void onTerminationRequestAtOnce(void (*handler)())
{
    s_atOnce = handler;
    ::SetConsoleCtrlHandler(wakeEventLoop, FALSE);
    ::SetConsoleCtrlHandler(callAtOnce, TRUE);
}

void onTerminationRequestFromEventLoop(std::function<void()> action)
{
    s_action = std::move(action);
    ::SetConsoleCtrlHandler(callAtOnce, FALSE);
    ::SetConsoleCtrlHandler(wakeEventLoop, TRUE);
}

void exitNow(int code)
{
    ::TerminateProcess(::GetCurrentProcess(), UINT(code));
    ::ExitProcess(UINT(code));
}

} // namespace gestione::platform
