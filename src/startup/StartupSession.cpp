/*
 * Runs the start of one session: the folder checked, the workbook opened and locked, then opened
 * with the setting's password and its sheets laid out, then a refused password asked for.
 * checkFolder's steps run in a fixed order and stop at the first that is not Ready, which has
 * already shown its message and let go of what was taken. m_checked hands the checked state on to
 * shapeWorkbook and finishLoading, and m_shapeError carries shapeWorkbook's failure to
 * finishLoading. closeAndRelease is the way everything is let go, by failures, stops and the
 * destructor alike; m_loaded decides whether a stop saves.
 */
#include "StartupSession.h"

#include "Credentials.h"
#include "Folders.h"
#include "NewWorkbookOffer.h"
#include "PasswordKeyring.h"
#include "StartupSteps.h"
#include "WorkbookFile.h"
#include "WorkbookHandle.h"
#include "WorkbookLock.h"
#include "WorkbookSettings.h"
#include "WorkbookStore.h"

#include <QDir>
#include <QFile>

#include <new>

namespace gestione {

using startup::MessageTitle;

StartupSession::StartupSession(Dialogs *dialogs)
    : m_dialogs(dialogs)
{ }

StartupSession::~StartupSession()
{
    // A session destroyed without a stop still closes the workbook and releases the lock, without
    // saving.
    closeAndRelease();
}

bool StartupSession::holdsLock() const
{
    // Before a lock exists there is none held.
    return m_lock && m_lock->isHeld();
}

void StartupSession::fail(const QString &text)
{
    m_dialogs->message(MessageTitle, text, Dialogs::Icon::Critical);
    // The message is shown first, then everything is let go; the caller returns Failed.
    closeAndRelease();
}

// For a workbook that is not read or not as expected: the operator's way out.
void StartupSession::failAndEnd(const QString &text)
{
    fail(QStringLiteral(
             "%1\nIl programma termina senza modificare l'archivio. Controllare il file con Excel o "
             "LibreOffice, oppure riprendere l'ultima copia dalla cartella %2.")
             .arg(text, WorkbookFile::displayName(m_backupFolder)));
}

void StartupSession::closeAndRelease()
{
    // The store is closed and the handle dropped before the lock is released, so the lock covers
    // the workbook for as long as this run has it open.
    if (m_store)
        m_store->close();
    m_workbook.reset();
    if (m_lock)
        m_lock->release();
    // Cleared so that a later orderlyStop does not try to save a closed store.
    m_loaded = false;
}

StartupSession::Outcome StartupSession::load(const QString &applicationFolder)
{
    const Outcome checked = checkFolder(applicationFolder);
    // Any other outcome has already been shown to the operator.
    if (checked != Outcome::Ready)
        return checked;
    shapeWorkbook();
    return finishLoading();
}

StartupSession::Outcome StartupSession::checkFolder(const QString &applicationFolder)
{
    m_folder = applicationFolder;
    m_backupFolder = backupFolderPath(m_folder);
    m_workbookPath = gestione::workbookPath(m_folder);
    // A new store on each checkFolder, given the backup folder before any step runs.
    m_store = std::make_unique<WorkbookStore>();
    m_store->setBackupFolder(m_backupFolder);
    // In this order: the setting is said before anything could take a refused password for a changed
    // one, and nothing that a save could not write gets as far as the lock.
    for (const auto step : {&StartupSession::readPasswordSetting, &StartupSession::makeBackupFolder,
                            &StartupSession::findWorkbook, &StartupSession::checkSaveCanWrite,
                            &StartupSession::takeLock, &StartupSession::refuseOtherNames}) {
        // Each step is a pointer to a member, called on this session.
        const Outcome outcome = (this->*step)();
        if (outcome != Outcome::Ready)
            return outcome;
    }
    // Only a check that got through every step lets shapeWorkbook and finishLoading do their work.
    m_checked = true;
    return Outcome::Ready;
}

StartupSession::Outcome StartupSession::readPasswordSetting()
{
    Error error;
    // A setting that cannot be read fails the start before any file is touched.
    m_password = workbookPassword(&error);
    if (!error)
        return Outcome::Ready;
    fail(error.message);
    return Outcome::Failed;
}

StartupSession::Outcome StartupSession::makeBackupFolder()
{
    Error error;
    // The application folder must already exist here (it is not created); only then is the backup
    // folder made sure of.
    if (startup::ensureBackupFolder(m_folder, &error))
        return Outcome::Ready;
    fail(QStringLiteral(
             "%1\nIl programma termina senza modificare niente: controllare la cartella, poi riavviare "
             "il programma.")
             .arg(error.message));
    return Outcome::Failed;
}

// The workbook is opened and held from here to the end; when nothing has its name, a new one is
// offered, and refused, the platform's own title goes on the not-found box. Another program that keeps
// us out of it (on Windows, Excel's or LibreOffice's hold) is said as the already-open test says it.
StartupSession::Outcome StartupSession::findWorkbook()
{
    Error error;
    // The handle stays in m_workbook after a failed open, until closeAndRelease drops it.
    m_workbook = std::make_shared<WorkbookHandle>();
    if (m_workbook->open(m_workbookPath, WorkbookHandle::Use::Session, &error))
        return Outcome::Ready;
    if (error.code == ErrorCode::FileHeldElsewhere) {
        // The lock is made, not acquired, because refuseAsAlreadyOpen reads holderText() from it.
        m_lock = std::make_unique<WorkbookLock>(m_workbookPath);
        m_lock->heldByAnotherProgram();
        return refuseAsAlreadyOpen();
    }
    // Any failure other than a missing file ends with the advice to check the file or take the
    // last backup.
    if (error.code != ErrorCode::FileMissing) {
        failAndEnd(error.message);
        return Outcome::Failed;
    }
    if (NewWorkbookOffer::run(*m_dialogs, m_workbookPath, m_password)) {
        // The new workbook is opened the same way as one found, and held from here on.
        if (m_workbook->open(m_workbookPath, WorkbookHandle::Use::Session, &error))
            return Outcome::Ready;
        failAndEnd(error.message);
        return Outcome::Failed;
    }
    // notFoundText breaks its line with CR LF, which message() turns into a plain line break.
    m_dialogs->message(QString(), startup::notFoundText(m_workbookPath), Dialogs::Icon::None);
    closeAndRelease();
    return Outcome::NotFound;
}

StartupSession::Outcome StartupSession::refuseAsAlreadyOpen()
{
    // The fixed already-open text, a blank line, then what the lock found about the holder.
    m_dialogs->message(MessageTitle,
                       startup::alreadyOpenText() + QStringLiteral("\n\n") + m_lock->holderText(),
                       Dialogs::Icon::Critical);
    closeAndRelease();
    return Outcome::AlreadyOpen;
}

// Said now rather than after a session of work that could not be saved; a folder that every user may
// write is only warned of.
StartupSession::Outcome StartupSession::checkSaveCanWrite()
{
    Error error;
    // The refusal names both the workbook's folder and the backup folder, since either could block
    // a save.
    if (!WorkbookFile::checkWritable(*m_workbook, m_backupFolder, &error)) {
        fail(QStringLiteral(
                 "%1\nLe modifiche non si potrebbero salvare: il programma termina senza modificare "
                 "l'archivio. Controllare i permessi del file Gestione.xls e delle cartelle %2 e %3, "
                 "poi riavviare il programma.")
                 .arg(error.message, WorkbookFile::displayName(m_folder),
                      WorkbookFile::displayName(m_backupFolder)));
        return Outcome::Failed;
    }
    // Only a warning: the start goes on with Ready.
    if (platform::accessOf(m_folder) == platform::FolderAccess::OpenToOthers)
        m_dialogs->message(
            MessageTitle,
            QStringLiteral("Attenzione: la cartella %1 può essere modificata da tutti gli utenti di "
                           "questo computer, che possono cambiare, cancellare o bloccare "
                           "l'archivio Gestione.xls. Conviene lasciarne la scrittura solo a chi "
                           "usa il programma.")
                .arg(WorkbookFile::displayName(m_folder)),
            Dialogs::Icon::Warning);
    return Outcome::Ready;
}

// Held from here to the end of the run.
StartupSession::Outcome StartupSession::takeLock()
{
    Error error;
    m_lock = std::make_unique<WorkbookLock>(m_workbookPath);
    // acquire gets the open handle; Us goes on, Unusable is a folder that cannot hold the lock,
    // and any other holder is told as already open.
    switch (m_lock->acquire(m_workbook.get(), &error)) {
    case WorkbookLock::Holder::Us:
        return Outcome::Ready;
    case WorkbookLock::Holder::Unusable:
        fail(QStringLiteral("%1\nControllare i permessi della cartella %2, poi riavviare il programma.")
                 .arg(error.message, WorkbookFile::displayName(m_folder)));
        return Outcome::Failed;
    default:
        return refuseAsAlreadyOpen();
    }
}

// A workbook with other names (hard links) would be separated from them by the first save, and those
// names would keep the old data: said now, before any work.
StartupSession::Outcome StartupSession::refuseOtherNames()
{
    const int names = m_workbook->nameCount();
    // A single name, or a count of zero, passes; with 3 names the text says "altri 2 nomi".
    if (names <= 1)
        return Outcome::Ready;
    fail(QStringLiteral(
             "L'archivio %1 ha anche %2 (collegamenti fisici): salvandolo, il programma "
             "lo separerebbe da quei nomi, che resterebbero con i dati vecchi.\nIl programma termina "
             "senza modificare l'archivio. Lasciare all'archivio un solo nome (al posto degli altri "
             "una copia o un collegamento simbolico), poi riavviare il programma.")
             .arg(WorkbookFile::displayName(m_workbookPath),
                  names == 2 ? QStringLiteral("un altro nome")
                             : QStringLiteral("altri %1 nomi").arg(names - 1)));
    return Outcome::Failed;
}

bool StartupSession::layOutSheets(Error *error)
{
    // An allocation failure while laying out the sheets becomes an OutOfMemory error naming the
    // workbook instead of leaving this method, which may run off the main thread.
    try {
        // Sheets are added before their headings are written; the columns are fitted last, a step
        // that reports no error.
        if (!startup::addMissingSheets(*m_store, error) || !startup::writeHeadings(*m_store, error))
            return false;
        startup::fitColumns(*m_store);
        return true;
    } catch (const std::bad_alloc &) {
        return failWith(error, ErrorCode::OutOfMemory, WorkbookFile::displayName(m_workbookPath));
    }
}

static bool refusedPassword(const Error &error)
{
    // Both a wrong and an invalid password count as refused, and either leads to the keyring and
    // the prompt.
    return error.code == ErrorCode::WrongPassword || error.code == ErrorCode::InvalidPassword;
}

void StartupSession::shapeWorkbook()
{
    // Cleared first, so an error from an earlier call is never reported again.
    m_shapeError = {};
    if (!m_checked)
        return;
    // The sheets are laid out only on an open store; either failure lands in m_shapeError.
    if (m_store->open(m_workbook, m_password, &m_shapeError))
        layOutSheets(&m_shapeError);
}

StartupSession::Outcome StartupSession::finishLoading()
{
    // Without a checkFolder that ended Ready this fails with no message.
    if (!m_checked)
        return Outcome::Failed;
    // Cleared, so a second finishLoading needs a new checkFolder.
    m_checked = false;
    Error error = m_shapeError;
    // Only a refused password with the store still closed is retried; any other error goes to the
    // report below.
    if (refusedPassword(error) && !m_store->isOpen()) {
        // Without a keyring nothing remembered is tried.
        const std::optional<QString> remembered = m_keyring ? m_keyring->read(m_workbookPath) : std::nullopt;
        Error refused;
        // A remembered password the workbook refuses is forgotten; one that fails for another
        // reason is kept.
        if (remembered && !m_store->open(m_workbook, *remembered, &refused) && refusedPassword(refused))
            m_keyring->forget(m_workbookPath);
        // The prompt is skipped when the remembered password opened the store.
        if (!m_store->isOpen() && !askForPassword())
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
        error = {};
        // The sheets are laid out now, since shapeWorkbook skipped them when its open failed; the
        // reset drops the old refusal.
        layOutSheets(&error);
    }
    if (error.isError()) {
        // An open store that failed its layout is said to lack the expected shape; a store that
        // did not open, or ran out of memory, gets the backup advice.
        if (m_store->isOpen() && error.code != ErrorCode::OutOfMemory)
            fail(QStringLiteral(
                     "%1\nL'archivio %2 non ha la forma attesa e non è stato modificato. Controllarlo con "
                     "Excel o LibreOffice, poi riavviare il programma.")
                     .arg(error.message, WorkbookFile::displayName(m_workbookPath)));
        else
            failAndEnd(error.message);
        return Outcome::Failed;
    }
    m_loaded = true;
    return Outcome::Ready;
}

bool StartupSession::askForPassword()
{
    // Up to PasswordAttempts prompts: the first says the setting's password failed, the later ones
    // count, so the second reads "tentativo 2 di 3".
    for (int asked = 0; asked < PasswordAttempts; ++asked) {
        const QString prompt = asked == 0
            ? QStringLiteral("L'archivio Gestione.xls non si apre con la password prevista:\nforse è stata "
                             "cambiata in Excel o in LibreOffice.\n\nScrivere la password dell'archivio:")
            : QStringLiteral("La password non è corretta (tentativo %1 di %2).\n\nScrivere la password "
                             "dell'archivio:")
                  .arg(asked + 1)
                  .arg(PasswordAttempts);
        const std::optional<QString> typed = m_dialogs->askPassword(MessageTitle, prompt);
        // A dismissed prompt marks the session cancelled, which finishLoading turns into
        // Cancelled.
        if (!typed) {
            m_cancelled = true;
            closeAndRelease();
            return false;
        }
        // Used for this run and its save only.
        Error error;
        if (m_store->open(m_workbook, *typed, &error)) {
            // Remembered only when the operator asked; a missing keyring or a failed write is
            // told, and the workbook stays open all the same.
            if (m_dialogs->rememberPassword() && !(m_keyring && m_keyring->write(m_workbookPath, *typed)))
                m_dialogs->message(
                    MessageTitle,
                    QStringLiteral("La password non è stata ricordata: %1 non è disponibile.\nAl prossimo "
                                   "avvio il programma la chiederà di nuovo.")
                        .arg(platform::credentialStoreName().subject),
                    Dialogs::Icon::None);
            return true;
        }
        // A failure other than a refused password ends at once, without the remaining attempts.
        if (!refusedPassword(error)) {
            failAndEnd(error.message);
            return false;
        }
    }
    // Reached only when every attempt was refused.
    fail(QStringLiteral("La password dell'archivio %1 non è corretta.\nIl programma termina senza modificare "
                        "l'archivio: chiedere la password a chi l'ha cambiata, poi riavviare il programma.")
             .arg(WorkbookFile::displayName(m_workbookPath)));
    return false;
}

bool StartupSession::orderlyStop()
{
    // Before loading has finished there is nothing to save, and the stop counts as successful.
    if (!m_loaded) {
        closeAndRelease();
        return true;
    }
    Error error;
    const bool saved = m_store->save(&error);
    if (!saved) {
        // WorkbookChanged leaves two files to choose between; any other failure points to disk
        // space and permissions.
        const QString advice = error.code == ErrorCode::WorkbookChanged
            ? QStringLiteral(
                "Prima di riavviare il programma, decidere quale dei due file tenere con il nome "
                "Gestione.xls nella cartella %1.")
            : QStringLiteral(
                "Le modifiche di questa sessione non sono state salvate. Controllare lo spazio sul "
                "disco e i permessi della cartella %1.");
        m_dialogs->message(
            MessageTitle, error.message + QLatin1Char('\n') + advice.arg(WorkbookFile::displayName(m_folder)),
            Dialogs::Icon::Critical);
    }
    // Everything is let go whether the save succeeded or not.
    closeAndRelease();
    return saved;
}

void StartupSession::endWithoutSaving()
{
    // Nothing is saved, even after a full load.
    closeAndRelease();
}

} // namespace gestione
