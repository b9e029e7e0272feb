/*
 * Ties the start-up window to the session's two stops: the window's stop request runs the orderly
 * stop, and the ended signal with its exit code goes back to the window's end.
 */
#include "ProgramRun.h"

#include "Avvio.h"

namespace gestione {

ProgramRun::ProgramRun(Dialogs *dialogs)
    : m_session(dialogs)
{ }

ProgramRun::~ProgramRun() = default;

void ProgramRun::attach(Avvio *avvio)
{
    connect(avvio, &Avvio::stopRequested, this, &ProgramRun::orderlyStop);
    connect(this, &ProgramRun::ended, avvio, &Avvio::end);
}

void ProgramRun::orderlyStop()
{
    // m_ended lets only the first of the two stops run; any later call of either does nothing and
    // emits nothing.
    if (m_ended)
        return;
    m_ended = true;
    const bool saved = m_session.orderlyStop();
    // A failed save ends with exit code 1, anything else with 0.
    emit ended(saved ? 0 : 1);
}

void ProgramRun::endWithoutSaving()
{
    if (m_ended)
        return;
    m_ended = true;
    m_session.endWithoutSaving();
    emit ended(0);
}

} // namespace gestione
