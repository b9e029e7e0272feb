/*
 * Wraps a POSIX descriptor held in m_handle, which is -1 when there is none, with the ways the
 * program opens files and the questions it asks of an open one. The opens report through Status
 * and SystemError out-parameters and, where allowed, fall back to read-only. The queries use fstat
 * on the descriptor, so they describe the open file even after its name has moved. Locks are
 * advisory: tryLock takes an flock lock, lockHolder finds its holder in /proc/locks, and
 * isLockedByAnotherProgram probes fcntl record locks.
 */
#include "OpenFile.h"

#include "FileStatusOf.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace gestione::platform {

static int fd(qintptr handle)
{
    return int(handle);
}

void OpenFile::close()
{
    if (m_handle >= 0)
        ::close(fd(m_handle));
    m_handle = -1;
}

OpenFile OpenFile::createNew(const QString &path, Status *status, SystemError *error)
{
    // O_EXCL with O_NOFOLLOW fails if any name is already there, even a dangling link. The file
    // gets mode 0644 less the umask.
    const int f = ::open(QFile::encodeName(path).constData(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    *error = f < 0 ? SystemError::last() : SystemError();
    *status = f < 0 ? statusOf(*error) : Status::Opened;
    return OpenFile(f);
}

// For writing when it may be, else for reading, with *refused saying why.
static int openWritableOrNot(const QString &path, int flags, SystemError *refused)
{
    const QByteArray native = QFile::encodeName(path);
    *refused = {};
    int f = ::open(native.constData(), O_RDWR | flags);
    // Only a permission refusal or a read-only file system leads to the read-only retry. Any other
    // error, such as a missing file, is returned as is, with *refused left empty.
    if (f < 0 && (errno == EACCES || errno == EROFS)) {
        *refused = SystemError::last();
        f = ::open(native.constData(), O_RDONLY | flags);
    }
    return f;
}

OpenFile OpenFile::openExisting(const QString &path, bool *writable, Status *status, SystemError *error)
{
    SystemError refused;
    // O_NONBLOCK keeps open from hanging on a FIFO with no writer. O_NOFOLLOW makes a link fail
    // instead of opening its target. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int f = openWritableOrNot(path, O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, &refused);
    *writable = !refused;
    *error = f < 0 ? SystemError::last() : SystemError();
    *status = f < 0 ? statusOf(*error) : Status::Opened;
    return OpenFile(f);
}

// Nothing on Linux keeps another program from writing: the lock (tryLock) and LibreOffice's record
// locks are what the programs that care look at.
OpenFile OpenFile::openToHold(const QString &path, Status *status, SystemError *error,
                              SystemError *notWritable)
{
    // Unlike openExisting, a link here is followed to its target.
    const int f = openWritableOrNot(path, O_NONBLOCK | O_NOCTTY | O_CLOEXEC, notWritable);
    *error = f < 0 ? SystemError::last() : SystemError();
    *status = f < 0 ? statusOf(*error) : Status::Opened;
    return OpenFile(f);
}

OpenFile OpenFile::openForReading(const QString &path, SystemError *error)
{
    const int f = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // error may be null here, unlike in the other opens.
    if (error)
        *error = f < 0 ? SystemError::last() : SystemError();
    return OpenFile(f);
}

bool OpenFile::closeChecked(SystemError *error)
{
    const int f = fd(m_handle);
    // The handle is cleared before closing, so a failed close is never retried on a reused number.
    // Closing nothing returns false without touching *error.
    m_handle = -1;
    if (f >= 0 && ::close(f) != 0) {
        *error = SystemError::last();
        return false;
    }
    return f >= 0;
}

qint64 OpenFile::readAt(qint64 offset, char *data, qint64 size, SystemError *error) const
{
    for (;;) {
        // pread reads at the given offset without moving the descriptor's position. It retries
        // only on EINTR and may return fewer bytes than asked, 0 at the end of the file.
        const ssize_t n = ::pread(fd(m_handle), data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            *error = SystemError::last();
        return n;
    }
}

static bool look(qintptr handle, struct stat *st)
{
    *st = {};
    return handle >= 0 && ::fstat(fd(handle), st) == 0;
}

bool OpenFile::status(FileStatus *out, SystemError *error) const
{
    struct stat st;
    if (!look(m_handle, &st)) {
        *error = SystemError::last();
        return false;
    }
    *out = statusFrom(st);
    return true;
}

bool OpenFile::isRegularFile() const
{
    struct stat st;
    return look(m_handle, &st) && S_ISREG(st.st_mode);
}

qint64 OpenFile::size() const
{
    struct stat st;
    // -1 when there is no handle or fstat fails.
    return look(m_handle, &st) ? qint64(st.st_size) : -1;
}

bool OpenFile::isUsers() const
{
    struct stat st;
    return look(m_handle, &st) && st.st_uid == ::geteuid();
}

QString OpenFile::ownerName() const
{
    struct stat st;
    if (!look(m_handle, &st))
        return QString();
    if (const passwd *pw = ::getpwuid(st.st_uid))
        return QString::fromLocal8Bit(pw->pw_name);
    // A uid with no password entry is shown as its number.
    return QString::number(st.st_uid);
}

bool OpenFile::isAt(const QString &path) const
{
    struct stat a, b{};
    // Same device and inode means the open file still has this name. stat follows links, so a link
    // to it matches too.
    return look(m_handle, &a) && ::stat(QFile::encodeName(path).constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

bool OpenFile::replaceContents(const QByteArray &bytes, SystemError *error)
{
    const bool ok = m_handle >= 0 && ::ftruncate(fd(m_handle), 0) == 0
        && ::pwrite(fd(m_handle), bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
    *error = ok ? SystemError() : SystemError::last();
    return ok;
}

bool OpenFile::tryLock()
{
    // LOCK_NB returns false at once when another open file description holds the lock, instead of
    // waiting.
    return m_handle >= 0 && ::flock(fd(m_handle), LOCK_EX | LOCK_NB) == 0;
}

// From the kernel's list of locks.
qint64 OpenFile::lockHolder() const
{
    struct stat st;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!look(m_handle, &st) || !locks.open(QIODevice::ReadOnly))
        return -1;
    // /proc/locks names a file as major:minor:inode, with the first two in hex, padded to two
    // digits. Major 8, minor 17 and inode 42 give "08:11:42".
    const QByteArray id = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(quint64(st.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->" and hold nothing.
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // Field 1 is the lock class and field 4 the pid. A waiter's "->" is an extra field that
        // shifts these, so a waiter never matches.
        if (f.size() >= 6 && f[1] == "FLOCK" && f[4].toLongLong() > 0 && f[5] == id)
            return f[4].toLongLong();
    }
    return -1;
}

QString OpenFile::pathInProcess(qint64 pid) const
{
    struct stat mine;
    if (pid <= 0 || !look(m_handle, &mine))
        return QString();
    // Reading another process's descriptor folder needs permission over it. When that is refused
    // the list is empty and so is the result.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &entry : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st
        { };
        const QString path = fds.filePath(entry);
        // stat follows each descriptor link to the open object, so matching device and inode finds
        // ours. symLinkTarget then gives the path as that process sees it.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_dev == mine.st_dev
            && st.st_ino == mine.st_ino)
            return QFile::symLinkTarget(path);
    }
    return QString();
}

// Record locks (fcntl), which LibreOffice takes, are apart from flock() ones.
bool OpenFile::isLockedByAnotherProgram() const
{
    struct flock probe
    { };
    // F_GETLK asks whether a write lock on the whole file would conflict: l_start and l_len are 0
    // from the zeroing. The kernel sets l_type to F_UNLCK if none would, and this process's own
    // locks never conflict.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return m_handle >= 0 && ::fcntl(fd(m_handle), F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

} // namespace gestione::platform
