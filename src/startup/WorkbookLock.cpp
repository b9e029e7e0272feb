#include "WorkbookLock.h"

#include "WorkbookFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace gestione {

static const char UrlPrefix[] = "gestione-pid:";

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
{ }

WorkbookLock::~WorkbookLock()
{
    release();
}

QString WorkbookLock::lockFilePath() const
{
    const QFileInfo info(m_path);
    return info.dir().filePath(QStringLiteral(".~lock.%1#").arg(info.fileName()));
}

QString WorkbookLock::excelOwnerFilePath() const
{
    const QFileInfo info(m_path);
    return info.dir().filePath(QStringLiteral("~$%1").arg(info.fileName()));
}

qint64 WorkbookLock::Entry::gestionePid() const
{
    if (!url.startsWith(QLatin1String(UrlPrefix)))
        return -1;
    bool ok = false;
    const qint64 pid = url.mid(int(sizeof UrlPrefix) - 1).toLongLong(&ok);
    return ok && pid > 0 ? pid : -1;
}

static QByteArray escaped(const QString &field)
{
    QByteArray out;
    for (char c : field.toUtf8()) {
        if (c == ',' || c == ';' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

QByteArray WorkbookLock::encode(const Entry &e)
{
    return escaped(e.name) + ',' + escaped(e.user) + ',' + escaped(e.host) + ',' + escaped(e.time) + ','
        + escaped(e.url) + ';';
}

bool WorkbookLock::decode(const QByteArray &bytes, Entry *entry)
{
    QString *fields[] = {&entry->name, &entry->user, &entry->host, &entry->time, &entry->url};
    qsizetype pos = 0;
    for (int f = 0; f < 5; ++f) {
        QByteArray value;
        for (;;) {
            if (pos >= bytes.size())
                return false;
            const char c = bytes[pos++];
            if (c == '\\') {
                if (pos >= bytes.size())
                    return false;
                value += bytes[pos++];
            } else if (c == ',' || c == ';') {
                if ((c == ';') != (f == 4))
                    return false;
                break;
            } else {
                value += c;
            }
        }
        *fields[f] = QString::fromUtf8(value);
    }
    return true;
}

static QString systemUser()
{
    if (const passwd *pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

WorkbookLock::Entry WorkbookLock::ownEntry()
{
    return Entry{QStringLiteral("Gestione"), systemUser(), QSysInfo::machineHostName(),
                 QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                 QLatin1String(UrlPrefix) + QString::number(::getpid())};
}

// The lock file we hold, for a signal handler: plain memory, no allocation. While it is being created
// a signal may come between the file's creation and our note of it: then an empty file of our user's
// is taken for ours, as the start takes such a leftover over anyway.
static char s_heldPath[PATH_MAX];
enum : sig_atomic_t { NotHeld = 0, Held = 1, Creating = 2 };
static volatile sig_atomic_t s_held = NotHeld;

void WorkbookLock::removeHeldLockFile() noexcept
{
    if (s_held == Held) {
        ::unlink(s_heldPath);
    } else if (s_held == Creating) {
        struct stat st
        { };
        if (::lstat(s_heldPath, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && st.st_size == 0)
            ::unlink(s_heldPath);
    }
}

static QString userName(uid_t uid)
{
    if (const passwd *pw = ::getpwuid(uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

// "(utente mario sul computer pc-ufficio, dal 12.03.2024 09:15)" from what the entry says.
static QString who(const WorkbookLock::Entry &e, bool withHost)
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

static QString unknownOwner(int fd)
{
    struct stat st
    { };
    const QString owner = ::fstat(fd, &st) == 0 ? userName(st.st_uid) : QString();
    return owner.isEmpty()
        ? QStringLiteral("non dice chi l'ha creato (utente sconosciuto)")
        : QStringLiteral("non dice chi l'ha creato (utente sconosciuto); il file appartiene all'utente %1")
              .arg(owner);
}

// Excel's owner file: the user's name as a length byte and ANSI text, then at 54 as a length and UTF-16.
static QString excelOwner(const QByteArray &bytes)
{
    if (bytes.size() >= 56) {
        const int n = quint8(bytes[54]) | quint8(bytes[55]) << 8;
        if (n > 0 && 56 + 2 * n <= bytes.size())
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 56), n);
    }
    const int n = bytes.isEmpty() ? 0 : quint8(bytes[0]);
    if (n > 0 && n < 54 && 1 + n <= bytes.size())
        return QString::fromLatin1(bytes.mid(1, n)).trimmed();
    return QString();
}

// What a lock file in another layout says: its words without the user's folder, or nothing.
static QString looseWords(const QByteArray &bytes)
{
    QStringList words;
    for (const QString &field :
         QString::fromUtf8(bytes.left(512)).split(QRegularExpression(QStringLiteral("[,;\\n]")))) {
        const QString word = field.trimmed();
        if (!word.isEmpty() && !word.contains(QLatin1String("://")) && word.size() <= 64
            && std::none_of(word.begin(), word.end(),
                            [](QChar c) { return c.category() == QChar::Other_Control; }))
            words << word;
    }
    return words.mid(0, 4).join(QStringLiteral(", "));
}

static QByteArray readSmall(int fd)
{
    QByteArray bytes;
    char buffer[1024];
    ssize_t n;
    while (bytes.size() < 65536 && (n = ::pread(fd, buffer, sizeof buffer, bytes.size())) > 0)
        bytes.append(buffer, n);
    return bytes;
}

static QByteArray processName(qint64 pid)
{
    QFile comm(pid > 0 ? QStringLiteral("/proc/%1/comm").arg(pid) : QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// Alive and running this program: LibreOffice's lock file on a file system where flock() is a no-op.
static bool isLiveCopy(qint64 pid)
{
    if (pid == ::getpid())
        return false; // we hold nothing yet, so this is a leftover of our own
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    const QByteArray name = processName(pid);
    return name.isEmpty() || name == processName(0);
}

// LibreOffice (with its file locking on) and others lock the workbook itself with fcntl().
static bool workbookLockedByOthers(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe
    { };
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

static bool sameFile(int fd, const QByteArray &path)
{
    struct stat a
    {
    }, b{};
    return ::fstat(fd, &a) == 0 && ::stat(path.constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

static bool writeEntry(int fd)
{
    const QByteArray bytes = WorkbookLock::encode(WorkbookLock::ownEntry());
    // No fsync: the file only matters while we run, and a crash leaves it stale anyway.
    return ::ftruncate(fd, 0) == 0
        && ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
}

// The process that holds a flock() on the file behind `fd`, from the kernel's list; -1 when none is
// listed.
static qint64 flockHolder(int fd)
{
    struct stat st
    { };
    QFile locks(QStringLiteral("/proc/locks"));
    if (::fstat(fd, &st) != 0 || !locks.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray id = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(quint64(st.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->" and hold nothing.
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f[1] == "FLOCK" && f[4].toLongLong() > 0 && f[5] == id)
            return f[4].toLongLong();
    }
    return -1;
}

// The name under which process `pid` has the file behind `fd` open, as that process sees it; empty
// when it cannot be looked at (another user's process).
static QString openedAs(qint64 pid, int fd)
{
    struct stat mine
    { };
    if (pid <= 0 || ::fstat(fd, &mine) != 0)
        return QString();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &entry : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st
        { };
        const QString path = fds.filePath(entry);
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_dev == mine.st_dev
            && st.st_ino == mine.st_ino)
            return QFile::symLinkTarget(path);
    }
    return QString();
}

// " L'altra copia (processo 1234) lavora sull'archivio /ufficio/Gestione.xls." from the lock file or the
// workbook that it holds, when it can be told.
static QString whereItRuns(qint64 pid, int fd, const QString &fileName)
{
    if (pid <= 0)
        return QString();
    const QString opened = openedAs(pid, fd);
    if (opened.isEmpty())
        return QStringLiteral(" L'altra copia è il processo %1.").arg(pid);
    return QStringLiteral(" L'altra copia (processo %1) lavora sull'archivio %2.")
        .arg(QString::number(pid),
             QDir::toNativeSeparators(QDir(QFileInfo(opened).absolutePath()).filePath(fileName)));
}

WorkbookLock::Holder WorkbookLock::heldBy(Holder holder, const QString &text)
{
    m_holderText = text;
    return holder;
}

WorkbookLock::Holder WorkbookLock::acquire(xls::Error *error)
{
    if (isHeld())
        return Holder::None;
    m_holderText.clear();
    const QString workbook = WorkbookFile::displayName(m_path);
    auto unusable = [&](const QString &why) {
        xls::failWith(error, xls::ErrorCode::LockUnusable, workbook, why);
        return Holder::Unusable;
    };
    const QString excel = excelOwnerFilePath();
    if (QFileInfo::exists(excel)) {
        QString owner;
        const int fd
            = ::open(QFile::encodeName(excel).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            owner = excelOwner(readSmall(fd));
            if (owner.isEmpty())
                owner = unknownOwner(fd);
            else
                owner = QStringLiteral("dice che l'ha aperto %1").arg(owner);
            ::close(fd);
        }
        return heldBy(Holder::Excel,
                      QStringLiteral("Il blocco è il file %1 di Excel%2.")
                          .arg(QDir::toNativeSeparators(excel),
                               owner.isEmpty() ? QString() : QStringLiteral(", che ") + owner));
    }
    if (workbookLockedByOthers(m_path))
        return heldBy(Holder::LibreOffice,
                      QStringLiteral("Il file %1 è bloccato da un altro programma, per esempio LibreOffice.")
                          .arg(workbook));

    const QString lockName = QDir::toNativeSeparators(lockFilePath());
    const QByteArray lockPath = QFile::encodeName(lockFilePath());
    // For the signal handler, marked ours the moment it is: a signal right after we create the file
    // must not leave it behind.
    const bool trackable = lockPath.size() < qsizetype(sizeof s_heldPath);
    if (trackable) {
        s_held = 0;
        std::memcpy(s_heldPath, lockPath.constData(), size_t(lockPath.size()) + 1);
    }
    // A few rounds: a lock file may vanish or be replaced between our steps.
    for (int round = 0; round < 5; ++round) {
        if (trackable)
            s_held = Creating;
        int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        s_held = fd >= 0 && trackable ? Held : NotHeld;
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                s_held = 0;
                // Another copy took over our empty file in the instant before: it holds it now.
                ::close(fd);
                return heldBy(
                    Holder::OurCopy,
                    QStringLiteral("Il blocco è di un'altra copia di questo programma su questo computer."));
            }
            if (!writeEntry(fd)) {
                const int err = errno;
                ::unlink(lockPath.constData());
                s_held = 0;
                ::close(fd);
                return unusable(WorkbookFile::reason(err));
            }
            m_fd = fd;
            break;
        }
        if (errno != EEXIST)
            return unusable(WorkbookFile::reason(errno));

        bool writable = true;
        // Never wait on what may stand in the lock file's place (a FIFO).
        fd = ::open(lockPath.constData(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EROFS)) {
            writable = false;
            fd = ::open(lockPath.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        }
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            // O_NOFOLLOW: a link in its place could send our writes anywhere.
            return unusable(
                errno == ELOOP
                    ? QStringLiteral("il file di blocco %1 è un collegamento simbolico").arg(lockName)
                    : WorkbookFile::reason(errno));
        }
        struct stat st
        { };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return unusable(QStringLiteral("il file di blocco %1 non è un file normale").arg(lockName));
        }
        Entry entry;
        const QByteArray bytes = readSmall(fd);
        const bool decoded = decode(bytes, &entry);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const QString where = whereItRuns(flockHolder(fd), fd, QFileInfo(m_path).fileName());
            ::close(fd);
            return heldBy(
                Holder::OurCopy,
                QStringLiteral("Il blocco è di un'altra copia di questo programma su questo computer%1.%2")
                    .arg(decoded ? who(entry, false) : QString(), where));
        }
        if (!sameFile(fd, lockPath)) {
            ::close(fd);
            continue;
        }
        const bool empty = st.st_size == 0;
        Holder holder = Holder::None;
        QString text;
        if (empty ? st.st_uid != ::getuid() : !decoded || entry.gestionePid() < 0) {
            // LibreOffice's, or one that says nothing: like LibreOffice, an unknown user's lock.
            holder = Holder::LibreOffice;
            const QString words = looseWords(bytes);
            text = decoded
                ? QStringLiteral("Il blocco è il file %1 di LibreOffice%2.").arg(lockName, who(entry, true))
                : !words.isEmpty()
                ? QStringLiteral("Il blocco è il file %1 di LibreOffice, che dice: %2.").arg(lockName, words)
                : QStringLiteral("Il blocco è il file %1, che %2.").arg(lockName, unknownOwner(fd));
        } else if (!empty && entry.host != QSysInfo::machineHostName()) {
            holder = Holder::OtherComputer;
            text = QStringLiteral("Il blocco è di una copia di questo programma%1.").arg(who(entry, true));
        } else if (!empty && isLiveCopy(entry.gestionePid())) {
            holder = Holder::OurCopy;
            text = QStringLiteral("Il blocco è di un'altra copia di questo programma su questo computer%1.")
                       .arg(who(entry, false));
        }
        if (holder != Holder::None) {
            ::close(fd);
            return heldBy(holder, text);
        }
        // Left by a copy of ours that ended without cleaning up (or empty and our user's): ours now.
        if (!writable || !writeEntry(fd)) {
            const int err = writable ? errno : EACCES;
            ::close(fd);
            return unusable(WorkbookFile::reason(err));
        }
        m_fd = fd;
        s_held = trackable;
        break;
    }
    if (m_fd < 0)
        return unusable(QStringLiteral("il file di blocco %1 cambia di continuo").arg(lockName));
    // The workbook itself too: a copy that reaches the same file by a name in another folder (a hard
    // link) has a lock file of its own there, but meets this one.
    const int book
        = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (book >= 0 && ::flock(book, LOCK_EX | LOCK_NB) != 0) {
        const QString where = whereItRuns(flockHolder(book), book, QFileInfo(m_path).fileName());
        ::close(book);
        release();
        return heldBy(Holder::OurCopy,
                      QStringLiteral("Il blocco è di un'altra copia di questo programma su questo computer, "
                                     "che ha aperto lo stesso archivio con un altro nome.%1")
                          .arg(where));
    }
    m_bookFd = book;
    return Holder::None;
}

void WorkbookLock::release()
{
    if (m_bookFd >= 0)
        ::close(m_bookFd);
    m_bookFd = -1;
    if (m_fd < 0)
        return;
    const QByteArray lockPath = QFile::encodeName(lockFilePath());
    if (s_held && lockPath == s_heldPath)
        s_held = 0;
    // Remove it while still holding it, so nobody can take a file that is about to go.
    if (sameFile(m_fd, lockPath))
        ::unlink(lockPath.constData());
    ::close(m_fd);
    m_fd = -1;
}

} // namespace gestione
