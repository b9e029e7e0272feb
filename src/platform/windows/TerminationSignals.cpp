#include "TerminationSignals.h"

#include <QAbstractNativeEventFilter>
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
static std::function<void()> s_sessionEnd;
static HWND s_sessionWindow = nullptr;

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

// The end of the session for a program with windows: Windows sends it to every top-level window, a
// hidden one included, on the thread that made it (ours is the event loop's). The process must have
// done all it has to before it answers the last message: then Windows may end it at any moment.
static void endTheSession()
{
    if (s_sessionEnd)
        s_sessionEnd();
    else if (s_action)
        s_action();
    else if (s_atOnce)
        s_atOnce();
    exitNow(0);
}

static LRESULT CALLBACK sessionWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        // Shown by Windows while it waits for us.
        ::ShutdownBlockReasonCreate(window, L"Gestione salva l'archivio e rilascia il blocco.");
        return TRUE;
    case WM_ENDSESSION:
        if (wParam)
            endTheSession();
        ::ShutdownBlockReasonDestroy(window);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

// Made once, on the thread whose event loop runs; hidden, but a top-level window, which the end of the
// session reaches (a message-only window would not be).
static void makeSessionWindow()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = sessionWindow;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"GestioneFineSessione";
    ::RegisterClassW(&windowClass);
    // A title of its own: the program's messages are titled "Gestione".
    s_sessionWindow
        = ::CreateWindowExW(0, windowClass.lpszClassName, L"Gestione: fine della sessione", WS_OVERLAPPED, 0,
                            0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
}

// Qt answers the end of the session on its own windows by quitting the event loop, which would race
// with our window's save: those messages are left to ours.
class LeaveSessionEndToUs : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *result) override
    {
        const auto *msg = static_cast<const MSG *>(message);
        if (msg->hwnd == s_sessionWindow)
            return false;
        if (msg->message == WM_QUERYENDSESSION)
            *result = TRUE;
        else if (msg->message == WM_ENDSESSION)
            *result = 0;
        else
            return false;
        return true;
    }
};

static void leaveSessionEndToUs()
{
    static LeaveSessionEndToUs *filter = nullptr;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new LeaveSessionEndToUs;
    QCoreApplication::instance()->installNativeEventFilter(filter);
}

void onTerminationRequestAtOnce(void (*handler)())
{
    makeSessionWindow();
    s_atOnce = handler;
    ::SetConsoleCtrlHandler(wakeEventLoop, FALSE);
    ::SetConsoleCtrlHandler(callAtOnce, TRUE);
}

void onTerminationRequestFromEventLoop(std::function<void()> action)
{
    makeSessionWindow();
    leaveSessionEndToUs();
    s_action = std::move(action);
    ::SetConsoleCtrlHandler(callAtOnce, FALSE);
    ::SetConsoleCtrlHandler(wakeEventLoop, TRUE);
}

void onSessionEnd(std::function<void()> action)
{
    makeSessionWindow();
    leaveSessionEndToUs();
    s_sessionEnd = std::move(action);
}

void exitNow(int code)
{
    ::TerminateProcess(::GetCurrentProcess(), UINT(code));
    ::ExitProcess(UINT(code));
}

} // namespace gestione::platform
