#include "Termination.h"

#include "WorkbookLock.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace gestione {

static int s_pipe[2] = {-1, -1};
static std::function<void()> s_action;
static constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

static void install(void (*handler)(int))
{
    struct sigaction sa
    { };
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : Signals)
        ::sigaction(sig, &sa, nullptr);
}

// Ended as asked with nothing lost: the same exit code as the window's way out.
static void endAtOnce(int)
{
    WorkbookLock::removeHeldLockFile();
    ::_exit(0);
}

static void wakeEventLoop(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(s_pipe[1], &c, 1);
}

void endAtOnceOnTerminationSignal()
{
    install(endAtOnce);
}

void onTerminationSignal(std::function<void()> onSignal)
{
    s_action = std::move(onSignal);
    if (s_pipe[0] < 0) {
        if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        auto *notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
            char buffer[16];
            while (::read(s_pipe[0], buffer, sizeof buffer) > 0) {
            }
            notifier->setEnabled(false);
            if (s_action)
                s_action();
        });
    }
    install(wakeEventLoop);
}

} // namespace gestione
