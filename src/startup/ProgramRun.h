#pragma once

#include "StartupSession.h"

#include <QObject>

namespace gestione {

class Avvio;

// The data of one run of the program: the start-up session with the lock and the open workbook,
// made by main and kept until the end. The windows get the store they need; the start-up window
// only asks for the orderly stop. Once the run has ended, nothing more happens.
class ProgramRun : public QObject
{
    Q_OBJECT
public:
    explicit ProgramRun(Dialogs *dialogs);
    ~ProgramRun() override;

    // The loading steps run on it (load(), or checkFolder(), shapeWorkbook() and finishLoading()).
    StartupSession &session() { return m_session; }
    WorkbookStore *store() const { return m_session.store(); }
    bool hasEnded() const { return m_ended; }

    // The start-up window's close asks for the orderly stop; the end of the run takes the window away.
    void attach(Avvio *avvio);

public slots:
    // Save, close, locks released, end. The close of the start-up window and the menu's "Esci" run it.
    void orderlyStop();
    // The end without saving, for ways out after acceptance; the locks are released all the same.
    void endWithoutSaving();

signals:
    // The program should end now with this exit code.
    void ended(int exitCode);

private:
    StartupSession m_session;
    bool m_ended = false;
};

} // namespace gestione
