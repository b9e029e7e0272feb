#include "Termination.h"

#include "TerminationSignals.h"
#include "WorkbookLock.h"

namespace gestione {

// Ended as asked with nothing lost: the same exit code as the window's way out.
static void endAtOnce()
{
    WorkbookLock::removeHeldLockFile();
    platform::exitNow(0);
}

void endAtOnceOnTerminationSignal()
{
    platform::onTerminationRequestAtOnce(endAtOnce);
}

void onTerminationSignal(std::function<void()> onSignal)
{
    platform::onTerminationRequestFromEventLoop(std::move(onSignal));
}

void onSessionEnd(std::function<void()> onSessionEnd)
{
    platform::onSessionEnd(std::move(onSessionEnd));
}

} // namespace gestione
