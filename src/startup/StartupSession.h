#pragma once

#include "Dialogs.h"
#include "Error.h"
#include "WorkbookStore.h"

#include <QString>

#include <memory>

namespace gestione {

class PasswordKeyring;
class WorkbookLock;

// The data of the run (ProgramRun holds it from start to end): the open workbook and the lock on
// it. load() runs the loading steps 1 to 10; the stops end the run and let go of everything.
// Before the lock is taken the start refuses a workbook, folder or Salvataggio that a save could not
// write, and warns once when the folder can be written by every user of the computer.
class StartupSession
{
public:
    enum class Outcome { Ready, NotFound, AlreadyOpen, Failed, Cancelled };

    explicit StartupSession(Dialogs *dialogs);
    ~StartupSession();
    StartupSession(const StartupSession &) = delete;
    StartupSession &operator=(const StartupSession &) = delete;

    // All the loading steps, in order, on this thread.
    Outcome load(const QString &applicationFolder);

    // The same in three parts, so that the workbook is opened and shaped while the window is built:
    // steps 1 to 5 (Ready: go on); steps 6 to 10 with the password of the setting, which show
    // nothing and may run on another thread; then, back on this thread, the password asked for
    // when the workbook refused it, and any failure reported.
    Outcome checkFolder(const QString &applicationFolder);
    void shapeWorkbook();
    Outcome finishLoading();
    bool isLoaded() const { return m_loaded; }

    WorkbookStore *store() const { return m_store.get(); }
    QString workbookPath() const { return m_workbookPath; }
    bool holdsLock() const;
    // Where a password the operator asks to remember is kept, and looked up before asking.
    void setKeyring(PasswordKeyring *keyring) { m_keyring = keyring; }

    // Save, close, locks released. False when the save failed (the operator was told).
    bool orderlyStop();
    // Closes without saving and releases the locks.
    void endWithoutSaving();

    // How many times the operator is asked for a password the workbook refused.
    static constexpr int PasswordAttempts = 3;

private:
    bool askForPassword();
    bool shape(Error *error);
    void fail(const QString &text);
    void failAndEnd(const QString &text);
    void letGo();

    Dialogs *m_dialogs;
    PasswordKeyring *m_keyring = nullptr;
    std::unique_ptr<WorkbookStore> m_store;
    std::unique_ptr<WorkbookLock> m_lock;
    QString m_folder;
    QString m_backupFolder;
    QString m_workbookPath;
    QString m_password; // of the setting
    bool m_loaded = false;
    bool m_cancelled = false;
    bool m_checked = false;
    Error m_shapeError;
};

} // namespace gestione
