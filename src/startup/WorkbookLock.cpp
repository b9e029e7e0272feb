#include "WorkbookLock.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gestione {

static const char UrlPrefix[] = "gestione-pid:";

WorkbookLock::WorkbookLock(const QString &workbookPath)
    : m_path(QFileInfo(workbookPath).absoluteFilePath())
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

static QString reason(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("permesso negato");
    case EROFS:
        return QStringLiteral("la cartella è in sola lettura");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("il disco è pieno");
    case ENOENT:
        return QStringLiteral("la cartella non esiste");
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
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

WorkbookLock::Holder WorkbookLock::acquire(QString *problem)
{
    if (isHeld())
        return Holder::None;
    if (QFileInfo::exists(excelOwnerFilePath()))
        return Holder::Excel;
    if (workbookLockedByOthers(m_path))
        return Holder::LibreOffice;

    const QByteArray lockPath = QFile::encodeName(lockFilePath());
    // A few rounds: a lock file may vanish or be replaced between our steps.
    for (int round = 0; round < 5; ++round) {
        int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                // Another copy took over our empty file in the instant before: it holds it now.
                ::close(fd);
                return Holder::OurCopy;
            }
            if (!writeEntry(fd)) {
                const int err = errno;
                ::unlink(lockPath.constData());
                ::close(fd);
                if (problem)
                    *problem = reason(err);
                return Holder::Unusable;
            }
            m_fd = fd;
            return Holder::None;
        }
        if (errno != EEXIST) {
            if (problem)
                *problem = reason(errno);
            return Holder::Unusable;
        }

        bool writable = true;
        fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EROFS)) {
            writable = false;
            fd = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            if (problem)
                *problem = reason(errno);
            return Holder::Unusable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return Holder::OurCopy;
        }
        if (!sameFile(fd, lockPath)) {
            ::close(fd);
            continue;
        }
        QByteArray bytes;
        char buffer[1024];
        ssize_t n;
        while ((n = ::pread(fd, buffer, sizeof buffer, bytes.size())) > 0 && bytes.size() < 65536)
            bytes.append(buffer, n);

        Entry entry;
        if (!bytes.isEmpty()) {
            Holder holder = Holder::None;
            if (!decode(bytes, &entry) || entry.gestionePid() < 0)
                holder = Holder::LibreOffice;
            else if (entry.host != QSysInfo::machineHostName())
                holder = Holder::OtherComputer;
            else if (isLiveCopy(entry.gestionePid()))
                holder = Holder::OurCopy;
            if (holder != Holder::None) {
                ::close(fd);
                return holder;
            }
        }
        // Left by a copy of ours that ended without cleaning up (or empty): ours now.
        if (!writable || !writeEntry(fd)) {
            const int err = writable ? errno : EACCES;
            ::close(fd);
            if (problem)
                *problem = reason(err);
            return Holder::Unusable;
        }
        m_fd = fd;
        return Holder::None;
    }
    if (problem)
        *problem = QStringLiteral("il file di blocco %1 cambia di continuo")
                       .arg(QDir::toNativeSeparators(lockFilePath()));
    return Holder::Unusable;
}

void WorkbookLock::release()
{
    if (m_fd < 0)
        return;
    const QByteArray lockPath = QFile::encodeName(lockFilePath());
    // Remove it while still holding it, so nobody can take a file that is about to go.
    if (sameFile(m_fd, lockPath))
        ::unlink(lockPath.constData());
    ::close(m_fd);
    m_fd = -1;
}

} // namespace gestione
