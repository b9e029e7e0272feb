#include "StartupSession.h"

#include "Folders.h"
#include "NewWorkbookOffer.h"
#include "PasswordKeyring.h"
#include "StartupSteps.h"
#include "WorkbookFile.h"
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
    letGo();
}

bool StartupSession::holdsLock() const
{
    return m_lock && m_lock->isHeld();
}

static QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

void StartupSession::fail(const QString &text)
{
    m_dialogs->message(MessageTitle, text, Dialogs::Icon::Critical);
    letGo();
}

// For a workbook that is not read or not as expected: the operator's way out.
void StartupSession::failAndEnd(const QString &text)
{
    fail(QStringLiteral(
             "%1\nIl programma termina senza modificare l'archivio. Controllare il file con Excel o "
             "LibreOffice, oppure riprendere l'ultima copia dalla cartella %2.")
             .arg(text, native(m_backupFolder)));
}

void StartupSession::letGo()
{
    if (m_store)
        m_store->close();
    if (m_lock)
        m_lock->release();
    m_loaded = false;
}

StartupSession::Outcome StartupSession::load(const QString &applicationFolder)
{
    const Outcome checked = checkFolder(applicationFolder);
    if (checked != Outcome::Ready)
        return checked;
    shapeWorkbook();
    return finishLoading();
}

StartupSession::Outcome StartupSession::checkFolder(const QString &applicationFolder)
{
    m_folder = applicationFolder;
    m_backupFolder = backupFolderPath(m_folder);

    // The setting is said as it is, before anything could take a refused password for a changed one.
    Error error;
    m_password = workbookPassword(&error);
    if (error) {
        fail(error.message);
        return Outcome::Failed;
    }
    // 1
    if (!startup::ensureBackupFolder(m_folder, &error)) {
        fail(QStringLiteral("%1\nIl programma termina senza modificare niente: controllare la cartella, poi "
                            "riavviare il programma.")
                 .arg(error.message));
        return Outcome::Failed;
    }
    // 2, 3
    m_store = std::make_unique<WorkbookStore>();
    m_workbookPath = gestione::workbookPath(m_folder);

    // 4: the platform's own title for this box, when there is no workbook at all and none is wanted.
    if (!startup::checkWorkbook(m_workbookPath, &error)) {
        if (error.code != ErrorCode::FileMissing) {
            failAndEnd(error.message);
            return Outcome::Failed;
        }
        if (!NewWorkbookOffer::run(*m_dialogs, m_workbookPath, m_password)) {
            m_dialogs->message(QString(), startup::notFoundText(m_workbookPath), Dialogs::Icon::None);
            letGo();
            return Outcome::NotFound;
        }
    }
    // Said now rather than after a session of work that could not be saved.
    if (!WorkbookFile::checkWritable(m_workbookPath, m_backupFolder, &error)) {
        fail(QStringLiteral(
                 "%1\nLe modifiche non si potrebbero salvare: il programma termina senza modificare "
                 "l'archivio. Controllare i permessi del file Gestione.xls e delle cartelle %2 e %3, "
                 "poi riavviare il programma.")
                 .arg(error.message, native(m_folder), native(m_backupFolder)));
        return Outcome::Failed;
    }
    if (platform::isWritableByOthers(m_folder))
        m_dialogs->message(
            MessageTitle,
            QStringLiteral("Attenzione: la cartella %1 può essere modificata da tutti gli utenti di "
                           "questo computer, che possono cambiare, cancellare o bloccare "
                           "l'archivio Gestione.xls. Conviene lasciarne la scrittura solo a chi "
                           "usa il programma.")
                .arg(native(m_folder)),
            Dialogs::Icon::Warning);

    // 5: held from here to the end of the run.
    m_lock = std::make_unique<WorkbookLock>(m_workbookPath);
    switch (m_lock->acquire(&error)) {
    case WorkbookLock::Holder::None:
        break;
    case WorkbookLock::Holder::Unusable:
        fail(QStringLiteral("%1\nControllare i permessi della cartella %2, poi riavviare il programma.")
                 .arg(error.message, native(m_folder)));
        return Outcome::Failed;
    default:
        m_dialogs->message(MessageTitle,
                           startup::alreadyOpenText() + QStringLiteral("\n\n") + m_lock->holderText(),
                           Dialogs::Icon::Critical);
        letGo();
        return Outcome::AlreadyOpen;
    }
    // A workbook with other names (hard links) would be separated from them by the first save, and
    // those names would keep the old data: said now, before any work.
    if (const int names = WorkbookFile::nameCount(m_workbookPath); names > 1) {
        fail(QStringLiteral(
                 "L'archivio %1 ha anche %2 (collegamenti fisici): salvandolo, il programma "
                 "lo separerebbe da quei nomi, che resterebbero con i dati vecchi.\nIl programma termina "
                 "senza modificare l'archivio. Lasciare all'archivio un solo nome (al posto degli altri "
                 "una copia o un collegamento simbolico), poi riavviare il programma.")
                 .arg(native(m_workbookPath),
                      names == 2 ? QStringLiteral("un altro nome")
                                 : QStringLiteral("altri %1 nomi").arg(names - 1)));
        return Outcome::Failed;
    }
    m_checked = true;
    return Outcome::Ready;
}

bool StartupSession::shape(Error *error)
{
    try {
        // 7 (the store never has a window)
        m_store->setBackupFolder(m_backupFolder);
        // 8, 9, 10
        if (!startup::addMissingSheets(*m_store, error) || !startup::writeHeadings(*m_store, error))
            return false;
        startup::fitColumns(*m_store);
        return true;
    } catch (const std::bad_alloc &) {
        return failWith(error, ErrorCode::OutOfMemory, native(m_workbookPath));
    }
}

static bool refusedPassword(const Error &error)
{
    return error.code == ErrorCode::WrongPassword || error.code == ErrorCode::InvalidPassword;
}

void StartupSession::shapeWorkbook()
{
    m_shapeError = {};
    if (!m_checked)
        return;
    // 6, with the password of the setting
    if (m_store->open(m_workbookPath, m_password, &m_shapeError))
        shape(&m_shapeError);
}

StartupSession::Outcome StartupSession::finishLoading()
{
    if (!m_checked)
        return Outcome::Failed;
    m_checked = false;
    Error error = m_shapeError;
    if (refusedPassword(error) && !m_store->isOpen()) {
        const std::optional<QString> remembered = m_keyring ? m_keyring->read(m_workbookPath) : std::nullopt;
        Error refused;
        if (remembered && !m_store->open(m_workbookPath, *remembered, &refused) && refusedPassword(refused))
            m_keyring->forget(m_workbookPath);
        if (!m_store->isOpen() && !askForPassword())
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
        error = {};
        shape(&error);
    }
    if (error.isError()) {
        if (m_store->isOpen() && error.code != ErrorCode::OutOfMemory)
            fail(QStringLiteral(
                     "%1\nL'archivio %2 non ha la forma attesa e non è stato modificato. Controllarlo con "
                     "Excel o LibreOffice, poi riavviare il programma.")
                     .arg(error.message, native(m_workbookPath)));
        else
            failAndEnd(error.message);
        return Outcome::Failed;
    }
    m_loaded = true;
    return Outcome::Ready;
}

bool StartupSession::askForPassword()
{
    for (int asked = 0; asked < PasswordAttempts; ++asked) {
        const QString prompt = asked == 0
            ? QStringLiteral("L'archivio Gestione.xls non si apre con la password prevista:\nforse è stata "
                             "cambiata in Excel o in LibreOffice.\n\nScrivere la password dell'archivio:")
            : QStringLiteral("La password non è corretta (tentativo %1 di %2).\n\nScrivere la password "
                             "dell'archivio:")
                  .arg(asked + 1)
                  .arg(PasswordAttempts);
        const std::optional<QString> typed = m_dialogs->askPassword(MessageTitle, prompt);
        if (!typed) {
            m_cancelled = true;
            letGo();
            return false;
        }
        // Used for this run and its save only.
        Error error;
        if (m_store->open(m_workbookPath, *typed, &error)) {
            if (m_dialogs->rememberPassword() && !(m_keyring && m_keyring->write(m_workbookPath, *typed)))
                m_dialogs->message(
                    MessageTitle,
                    QStringLiteral("La password non è stata ricordata: il portachiavi del desktop "
                                   "non è disponibile.\nAl prossimo avvio il programma la chiederà "
                                   "di nuovo."),
                    Dialogs::Icon::None);
            return true;
        }
        if (!refusedPassword(error)) {
            failAndEnd(error.message);
            return false;
        }
    }
    fail(QStringLiteral("La password dell'archivio %1 non è corretta.\nIl programma termina senza modificare "
                        "l'archivio: chiedere la password a chi l'ha cambiata, poi riavviare il programma.")
             .arg(native(m_workbookPath)));
    return false;
}

bool StartupSession::orderlyStop()
{
    if (!m_loaded) {
        letGo();
        return true;
    }
    Error error;
    const bool saved = m_store->save(&error);
    if (!saved && error.code == ErrorCode::WorkbookChanged)
        m_dialogs->message(
            MessageTitle,
            QStringLiteral("%1\nPrima di riavviare il programma, decidere quale dei due file tenere con il "
                           "nome Gestione.xls nella cartella %2.")
                .arg(error.message, native(m_folder)),
            Dialogs::Icon::Critical);
    else if (!saved)
        m_dialogs->message(
            MessageTitle,
            QStringLiteral("%1\nLe modifiche di questa sessione non sono state salvate. Controllare lo "
                           "spazio sul disco e i permessi della cartella %2.")
                .arg(error.message, native(m_folder)),
            Dialogs::Icon::Critical);
    letGo();
    return saved;
}

void StartupSession::endWithoutSaving()
{
    letGo();
}

} // namespace gestione
