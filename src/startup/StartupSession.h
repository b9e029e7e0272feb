#pragma once

#include "SpreadsheetHost.h"
#include "StartupDialogs.h"
#include "WorkbookLock.h"
#include "WorkbookStore.h"

#include <QString>

#include <memory>

namespace gestione {

// What the start-up window holds for the whole run: the host, the open workbook and the lock on
// it. load() runs the loading steps 1 to 10; the stops end the run and let go of everything.
class StartupSession {
public:
    enum class Outcome { Ready, NotFound, AlreadyOpen, Failed, Cancelled };

    explicit StartupSession(StartupDialogs *dialogs);
    ~StartupSession();
    StartupSession(const StartupSession &) = delete;
    StartupSession &operator=(const StartupSession &) = delete;

    Outcome load(const QString &applicationFolder);
    bool isLoaded() const { return m_loaded; }

    SpreadsheetHost *host() const { return m_host.get(); }
    WorkbookStore *store() const { return m_store.get(); }
    QString workbookPath() const { return m_workbookPath; }
    bool holdsLock() const { return m_lock && m_lock->isHeld(); }

    // Alerts off, save, close, quit, locks released. False when the save failed (the operator was told).
    bool orderlyStop();
    // Closes without saving and releases the locks.
    void endWithoutSaving();

    // How many times the operator is asked for a password the workbook refused.
    static constexpr int PasswordAttempts = 3;

private:
    bool openWorkbook();
    void fail(const QString &text);
    void letGo();

    StartupDialogs *m_dialogs;
    std::unique_ptr<SpreadsheetHost> m_host;
    std::unique_ptr<WorkbookStore> m_store;
    std::unique_ptr<WorkbookLock> m_lock;
    QString m_folder;
    QString m_workbookPath;
    bool m_loaded = false;
    bool m_cancelled = false;
};

} // namespace gestione
