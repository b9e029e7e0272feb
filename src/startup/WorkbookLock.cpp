#include "WorkbookLock.h"

#include "Processes.h"
#include "WorkbookFile.h"
#include "WorkbookHandle.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <QCoreApplication>

#include <atomic>

namespace gestione {

// Where the workbook really is: a second copy that reaches it through a linked file or folder meets
// the same lock file.
static QString realWorkbookPath(const QString &path)
{
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty())
        return real;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

WorkbookLock::WorkbookLock(const QString &workbookPath)
    : m_path(realWorkbookPath(workbookPath))
    , m_nativeLockPath(lockFilePath())
{ }

WorkbookLock::~WorkbookLock()
{
    release();
}

QString WorkbookLock::lockFilePath() const
{
    const QFileInfo info(m_path);
    return info.dir().filePath(LockFileFormat::lockFileName(info.fileName()));
}

QString WorkbookLock::excelOwnerFilePath() const
{
    const QFileInfo info(m_path);
    return info.dir().filePath(LockFileFormat::ownerFileName(info.fileName()));
}

LockFileFormat::Entry WorkbookLock::ownEntry()
{
    return Entry{QStringLiteral("Gestione"), platform::userName(), QSysInfo::machineHostName(),
                 QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                 LockFileFormat::pidUrl(QCoreApplication::applicationPid())};
}

// The lock file we hold, for a signal handler: its name prepared in advance, published with one atomic
// store. While it is being created a signal may come between the file's creation and our note of it:
// then an empty file of our user's is taken for ours, as the start takes such a leftover over anyway.
static std::atomic<const platform::NativePath *> s_heldPath = nullptr;
enum { NotHeld = 0, Held = 1, Creating = 2 };
static std::atomic<int> s_held = NotHeld;
static_assert(std::atomic<int>::is_always_lock_free
              && std::atomic<const platform::NativePath *>::is_always_lock_free);

void WorkbookLock::removeHeldLockFile() noexcept
{
    const platform::NativePath *path = s_heldPath;
    if (!path)
        return;
    if (s_held == Held)
        platform::removeFileNow(*path);
    else if (s_held == Creating)
        platform::removeEmptyFileOfOursNow(*path);
}

// "(utente mario sul computer pc-ufficio, dal 12.03.2024 09:15)" from what the entry says.
static QString who(const LockFileFormat::Entry &e, bool withHost)
{
    QStringList parts;
    if (!e.name.isEmpty() && e.name != QLatin1String("Gestione"))
        parts << e.name;
    QString user = e.user.isEmpty() ? QString() : QStringLiteral("utente %1").arg(e.user);
    if (withHost && !e.host.isEmpty())
        user += (user.isEmpty() ? QStringLiteral("computer %1") : QStringLiteral(" sul computer %1"))
                    .arg(e.host);
    if (!user.isEmpty())
        parts << user;
    if (!e.time.isEmpty())
        parts << QStringLiteral("dal %1").arg(e.time);
    return parts.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(parts.join(QStringLiteral(", ")));
}

static QString unknownOwner(const platform::OpenFile &file)
{
    const QString owner = file.ownerName();
    return owner.isEmpty()
        ? QStringLiteral("non dice chi l'ha creato (utente sconosciuto)")
        : QStringLiteral("non dice chi l'ha creato (utente sconosciuto); il file appartiene all'utente %1")
              .arg(owner);
}

static constexpr qint64 LockFileReadLimit = 65536;

// Alive and running this program: LibreOffice's lock file on a file system where flock() is a no-op.
static bool isLiveCopy(qint64 pid)
{
    if (pid == QCoreApplication::applicationPid())
        return false; // we hold nothing yet, so this is a leftover of our own
    if (!platform::isProcessRunning(pid))
        return false;
    const QByteArray name = platform::processName(pid);
    return name.isEmpty() || name == platform::processName(0);
}

static bool writeEntry(platform::OpenFile &file, platform::SystemError *error)
{
    return file.replaceContents(LockFileFormat::encode(WorkbookLock::ownEntry()), error);
}

// " L'altra copia (processo 1234) lavora sull'archivio /ufficio/Gestione.xls." from the lock file or the
// workbook that it holds, when it can be told.
static QString whereItRuns(const platform::OpenFile &file, const QString &fileName)
{
    const qint64 pid = file.lockHolder();
    if (pid <= 0)
        return QString();
    const QString opened = file.pathInProcess(pid);
    if (opened.isEmpty())
        return QStringLiteral(" L'altra copia è il processo %1.").arg(pid);
    return QStringLiteral(" L'altra copia (processo %1) lavora sull'archivio %2.")
        .arg(QString::number(pid),
             WorkbookFile::displayName(QDir(QFileInfo(opened).absolutePath()).filePath(fileName)));
}

WorkbookLock::Holder WorkbookLock::heldBy(Holder holder, const QString &text)
{
    m_holderText = text;
    return holder;
}

WorkbookLock::Holder WorkbookLock::unusable(const QString &why, Error *error)
{
    failWith(error, ErrorCode::LockUnusable, WorkbookFile::displayName(m_path), why);
    return Holder::Unusable;
}

WorkbookLock::Holder WorkbookLock::acquire(WorkbookHandle *book, Error *error)
{
    if (isHeld())
        return Holder::Us;
    m_holderText.clear();
    Holder holder = excelOwnerFileHolds();
    if (holder == Holder::Us && book->file().isLockedByAnotherProgram())
        holder
            = heldBy(Holder::LibreOffice,
                     QStringLiteral("Il file %1 è bloccato da un altro programma, per esempio LibreOffice.")
                         .arg(WorkbookFile::displayName(m_path)));
    if (holder == Holder::Us)
        holder = takeLockFile(error);
    if (holder == Holder::Us)
        holder = lockWorkbook(book);
    return holder;
}

// Excel's owner file beside the workbook: Excel has it open.
WorkbookLock::Holder WorkbookLock::excelOwnerFileHolds()
{
    const QString excel = excelOwnerFilePath();
    if (!QFileInfo::exists(excel))
        return Holder::Us;
    QString owner;
    const platform::OpenFile file = platform::OpenFile::openForReading(excel);
    if (file.isOpen()) {
        owner = LockFileFormat::excelOwner(file.readStart(LockFileReadLimit));
        owner = owner.isEmpty() ? unknownOwner(file) : QStringLiteral("dice che l'ha aperto %1").arg(owner);
    }
    return heldBy(Holder::Excel,
                  QStringLiteral("Il blocco è il file %1 di Excel%2.")
                      .arg(WorkbookFile::displayName(excel),
                           owner.isEmpty() ? QString() : QStringLiteral(", che ") + owner));
}

WorkbookLock::Holder WorkbookLock::heldByAnotherProgram()
{
    m_holderText.clear();
    if (excelOwnerFileHolds() != Holder::Us)
        return Holder::Excel;
    Entry entry;
    const platform::OpenFile lock = platform::OpenFile::openForReading(lockFilePath());
    const bool decoded = lock.isOpen() && LockFileFormat::decode(lock.readStart(LockFileReadLimit), &entry);
    if (decoded && entry.gestionePid() >= 0 && entry.host == QSysInfo::machineHostName())
        return heldBy(
            Holder::OurCopy,
            QStringLiteral("Il blocco è di un'altra copia di questo programma su questo computer%1.")
                .arg(who(entry, false)));
    if (decoded && entry.gestionePid() >= 0)
        return heldBy(
            Holder::OtherComputer,
            QStringLiteral("Il blocco è di una copia di questo programma%1.").arg(who(entry, true)));
    if (decoded)
        return heldBy(Holder::LibreOffice,
                      QStringLiteral("Il blocco è il file %1 di LibreOffice%2.")
                          .arg(WorkbookFile::displayName(lockFilePath()), who(entry, true)));
    // Nothing beside it says who: the system may (Windows), else the holder is unknown.
    const QStringList programs = platform::programsUsing(m_path);
    return heldBy(
        Holder::LibreOffice,
        errorText(ErrorCode::FileHeldElsewhere, WorkbookFile::displayName(m_path))
            + (programs.isEmpty()
                   ? QStringLiteral(" Quale programma sia non si sa (sconosciuto).")
                   : QStringLiteral(" Lo tiene aperto: %1.").arg(programs.join(QStringLiteral(", ")))));
}

// Our lock file, made new or taken over from a copy of ours that ended without removing it.
WorkbookLock::Holder WorkbookLock::takeLockFile(Error *error)
{
    const QString lockName = WorkbookFile::displayName(lockFilePath());
    // For the signal handler, marked ours the moment it is: a signal right after we create the file
    // must not leave it behind.
    s_held = NotHeld;
    s_heldPath = &m_nativeLockPath;
    // A few rounds: a lock file may vanish or be replaced between our steps.
    for (int round = 0; round < 5; ++round) {
        s_held = Creating;
        platform::OpenFile::Status status;
        platform::SystemError err;
        platform::OpenFile file = platform::OpenFile::createNew(lockFilePath(), &status, &err);
        s_held = file.isOpen() ? Held : NotHeld;
        if (file.isOpen()) {
            if (!file.tryLock()) {
                s_held = NotHeld;
                // Another copy took over our empty file in the instant before: it holds it now.
                return heldBy(
                    Holder::OurCopy,
                    QStringLiteral("Il blocco è di un'altra copia di questo programma su questo computer."));
            }
            if (!writeEntry(file, &err)) {
                platform::removeFileNow(m_nativeLockPath);
                s_held = NotHeld;
                return unusable(err.text(), error);
            }
            m_lockFile = std::move(file);
            return Holder::Us;
        }
        if (status != platform::OpenFile::Status::Exists)
            return unusable(err.text(), error);

        bool writable = true;
        file = platform::OpenFile::openExisting(lockFilePath(), &writable, &status, &err);
        if (status == platform::OpenFile::Status::Missing)
            continue;
        // Never through a link: one in its place could send our writes anywhere.
        if (status == platform::OpenFile::Status::IsLink)
            return unusable(QStringLiteral("il file di blocco %1 è un collegamento simbolico").arg(lockName),
                            error);
        if (!file.isOpen())
            return unusable(err.text(), error);
        if (!file.isRegularFile())
            return unusable(QStringLiteral("il file di blocco %1 non è un file normale").arg(lockName),
                            error);
        const Holder holder = takeOver(file, writable, lockName, error);
        if (holder != Holder::Us || m_lockFile.isOpen()) {
            if (m_lockFile.isOpen())
                s_held = Held;
            return holder;
        }
    }
    return unusable(QStringLiteral("il file di blocco %1 cambia di continuo").arg(lockName), error);
}

// A lock file that was there: whose it is, and ours now when its copy of ours is gone. Leaves
// m_lockFile closed, with Holder::Us, when the file was replaced meanwhile (another round).
WorkbookLock::Holder WorkbookLock::takeOver(platform::OpenFile &file, bool writable, const QString &lockName,
                                            Error *error)
{
    const qint64 size = file.size();
    Entry entry;
    const QByteArray bytes = file.readStart(LockFileReadLimit);
    const bool decoded = LockFileFormat::decode(bytes, &entry);
    if (!file.tryLock())
        return heldBy(
            Holder::OurCopy,
            QStringLiteral("Il blocco è di un'altra copia di questo programma su questo computer%1.%2")
                .arg(decoded ? who(entry, false) : QString(),
                     whereItRuns(file, QFileInfo(m_path).fileName())));
    if (!file.isAt(lockFilePath()))
        return Holder::Us;
    const bool empty = size == 0;
    if (empty ? !file.isUsers() : !decoded || entry.gestionePid() < 0) {
        // LibreOffice's, or one that says nothing: like LibreOffice, an unknown user's lock.
        const QString words = LockFileFormat::looseWords(bytes);
        return heldBy(
            Holder::LibreOffice,
            decoded
                ? QStringLiteral("Il blocco è il file %1 di LibreOffice%2.").arg(lockName, who(entry, true))
                : !words.isEmpty()
                ? QStringLiteral("Il blocco è il file %1 di LibreOffice, che dice: %2.").arg(lockName, words)
                : QStringLiteral("Il blocco è il file %1, che %2.").arg(lockName, unknownOwner(file)));
    }
    if (!empty && entry.host != QSysInfo::machineHostName())
        return heldBy(
            Holder::OtherComputer,
            QStringLiteral("Il blocco è di una copia di questo programma%1.").arg(who(entry, true)));
    if (!empty && isLiveCopy(entry.gestionePid()))
        return heldBy(
            Holder::OurCopy,
            QStringLiteral("Il blocco è di un'altra copia di questo programma su questo computer%1.")
                .arg(who(entry, false)));
    // Left by a copy of ours that ended without cleaning up (or empty and our user's): ours now.
    platform::SystemError err;
    if (!writable)
        return unusable(QStringLiteral("il file di blocco %1 non si può scrivere").arg(lockName), error);
    if (!writeEntry(file, &err))
        return unusable(err.text(), error);
    m_lockFile = std::move(file);
    return Holder::Us;
}

// The workbook itself too: a copy that reaches the same file by a name in another folder (a hard
// link) has a lock file of its own there, but meets this one.
WorkbookLock::Holder WorkbookLock::lockWorkbook(WorkbookHandle *book)
{
    if (book->tryLock())
        return Holder::Us;
    const QString where = whereItRuns(book->file(), QFileInfo(m_path).fileName());
    release();
    return heldBy(Holder::OurCopy,
                  QStringLiteral("Il blocco è di un'altra copia di questo programma su questo computer, "
                                 "che ha aperto lo stesso archivio con un altro nome.%1")
                      .arg(where));
}

void WorkbookLock::release()
{
    if (!m_lockFile.isOpen())
        return;
    if (s_heldPath == &m_nativeLockPath) {
        s_held = NotHeld;
        s_heldPath = nullptr;
    }
    // Remove it while still holding it, so nobody can take a file that is about to go.
    if (m_lockFile.isAt(lockFilePath()))
        platform::removeFileNow(m_nativeLockPath);
    m_lockFile.close();
}

} // namespace gestione
