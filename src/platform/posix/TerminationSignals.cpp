/*
 * Sends SIGTERM, SIGINT and SIGHUP to one of two handlers; each install replaces the earlier one
 * for all three. The at-once path calls a plain function pointer inside the signal handler. The
 * event-loop path writes a byte to a non-blocking pipe, and a QSocketNotifier on the read end runs
 * the stored action in the Qt event loop.
 */
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace gestione::platform {

static int s_pipe[2] = {-1, -1};
static std::function<void()> s_action;
static void (*s_atOnce)() = nullptr;
static constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

static void install(void (*handler)(int))
{
    struct sigaction sa
    { };
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART resumes system calls a signal interrupted, instead of failing them with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : Signals)
        ::sigaction(sig, &sa, nullptr);
}

static void callAtOnce(int)
{
    if (s_atOnce)
        s_atOnce();
}

// The handler only wakes the event loop through a pipe: nothing else is safe there.
static void wakeEventLoop(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(s_pipe[1], &c, 1);
}

void onTerminationRequestAtOnce(void (*handler)())
{
    s_atOnce = handler;
    install(callAtOnce);
}

void onTerminationRequestFromEventLoop(std::function<void()> action)
{
    s_action = std::move(action);
    // The pipe and its notifier are made only once; later calls just replace the action.
    // Non-blocking, so the handler never waits on a full pipe and the drain loop stops when it is
    // empty.
    if (s_pipe[0] < 0) {
        if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        auto *notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
            char buffer[16];
            while (::read(s_pipe[0], buffer, sizeof buffer) > 0) {
            }
            // Disabled after the first request: later signals still fill the pipe, but the action
            // runs only once.
            notifier->setEnabled(false);
            if (s_action)
                s_action();
        });
    }
    install(wakeEventLoop);
}

// A desktop session ends its programs with SIGTERM.
void onSessionEnd(std::function<void()>) { }

void exitNow(int code)
{
    ::_exit(code);
}

} // namespace gestione::platform
