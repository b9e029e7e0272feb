#pragma once

#include "Dialogs.h"
#include "Error.h"
#include "WorkbookStore.h"

#include <QString>

#include <memory>

namespace gestione {

class PasswordKeyring;
class WorkbookHandle;
class WorkbookLock;

// The data of the run (ProgramRun holds it from start to end): the open workbook and the lock on
// it. load() runs the start-up's steps, from the password setting to the sheets laid out; the stops
// end the run and let go of everything. The workbook's file is opened once (WorkbookHandle) and every
// later step asks that handle, never the name again. Before the lock is taken the start refuses a
// workbook, folder or Salvataggio that a save could not write, and warns once when the folder is open
// to every user of the computer.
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
    // the folder, the workbook and the lock checked and taken (Ready: go on); the workbook opened with
    // the password of the setting and its sheets laid out, which shows nothing and may run on another
    // thread; then, back on this thread, the password asked for when the workbook refused it, and any
    // failure reported.
    Outcome checkFolder(const QString &applicationFolder);
    void shapeWorkbook();
    Outcome finishLoading();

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
    // The steps of checkFolder(), in order; each shows its own message and gives Ready to go on.
    Outcome readPasswordSetting();
    Outcome makeBackupFolder();
    Outcome findWorkbook();
    Outcome checkSaveCanWrite();
    Outcome takeLock();
    Outcome refuseOtherNames();
    // The already-open message with what m_lock found, and the end.
    Outcome refuseAsAlreadyOpen();

    bool askForPassword();
    // The sheets the program needs, with their headings, and the columns fitted.
    bool layOutSheets(Error *error);
    void fail(const QString &text);
    void failAndEnd(const QString &text);
    // The workbook closed without saving, the locks released.
    void closeAndRelease();

    Dialogs *m_dialogs;
    PasswordKeyring *m_keyring = nullptr;
    std::unique_ptr<WorkbookStore> m_store;
    std::shared_ptr<WorkbookHandle> m_workbook;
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
