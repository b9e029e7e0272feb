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

OpenFile OpenFile::createNew(const QString &path, Status *status, int *error)
{
    const int f = ::open(QFile::encodeName(path).constData(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    *error = f < 0 ? errno : 0;
    *status = f < 0 ? statusOf(*error) : Status::Opened;
    return OpenFile(f);
}

OpenFile OpenFile::openExisting(const QString &path, bool *writable, Status *status, int *error)
{
    const QByteArray native = QFile::encodeName(path);
    *writable = true;
    int f = ::open(native.constData(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (f < 0 && (errno == EACCES || errno == EROFS)) {
        *writable = false;
        f = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    }
    *error = f < 0 ? errno : 0;
    *status = f < 0 ? statusOf(*error) : Status::Opened;
    return OpenFile(f);
}

OpenFile OpenFile::openForReading(const QString &path, int *error)
{
    const int f = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (error)
        *error = f < 0 ? errno : 0;
    return OpenFile(f);
}

OpenFile OpenFile::createPrivate(const QString &path, int *error)
{
    const int f = ::open(QFile::encodeName(path).constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    *error = f < 0 ? errno : 0;
    return OpenFile(f);
}

bool OpenFile::closeChecked(int *error)
{
    const int f = fd(m_handle);
    m_handle = -1;
    if (f >= 0 && ::close(f) != 0) {
        *error = errno;
        return false;
    }
    return f >= 0;
}

qint64 OpenFile::read(char *data, qint64 size, int *error)
{
    for (;;) {
        const ssize_t n = ::read(fd(m_handle), data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            *error = errno;
        return n;
    }
}

bool OpenFile::openIn(QFile *file) const
{
    return file->open(fd(m_handle), QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
}

void OpenFile::setPermissions(int permissions)
{
    ::fchmod(fd(m_handle), mode_t(permissions));
}

bool OpenFile::sync(int *error)
{
    if (::fsync(fd(m_handle)) == 0)
        return true;
    *error = errno;
    return false;
}

static bool look(qintptr handle, struct stat *st)
{
    *st = {};
    return handle >= 0 && ::fstat(fd(handle), st) == 0;
}

bool OpenFile::status(FileStatus *out, int *error) const
{
    struct stat st;
    if (!look(m_handle, &st)) {
        *error = errno;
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
    return look(m_handle, &st) ? qint64(st.st_size) : -1;
}

bool OpenFile::isOwnedByUs() const
{
    struct stat st;
    return look(m_handle, &st) && st.st_uid == ::getuid();
}

QString OpenFile::ownerName() const
{
    struct stat st;
    if (!look(m_handle, &st))
        return QString();
    if (const passwd *pw = ::getpwuid(st.st_uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(st.st_uid);
}

bool OpenFile::isAt(const QString &path) const
{
    struct stat a, b{};
    return look(m_handle, &a) && ::stat(QFile::encodeName(path).constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

QByteArray OpenFile::readStart(qint64 max) const
{
    QByteArray bytes;
    char buffer[1024];
    ssize_t n;
    while (m_handle >= 0 && bytes.size() < max
           && (n = ::pread(fd(m_handle), buffer, sizeof buffer, bytes.size())) > 0)
        bytes.append(buffer, n);
    return bytes;
}

bool OpenFile::replaceContents(const QByteArray &bytes, int *error)
{
    const bool ok = m_handle >= 0 && ::ftruncate(fd(m_handle), 0) == 0
        && ::pwrite(fd(m_handle), bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
    *error = ok ? 0 : errno;
    return ok;
}

bool OpenFile::tryLock()
{
    return m_handle >= 0 && ::flock(fd(m_handle), LOCK_EX | LOCK_NB) == 0;
}

// From the kernel's list of locks.
qint64 OpenFile::lockHolder() const
{
    struct stat st;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!look(m_handle, &st) || !locks.open(QIODevice::ReadOnly))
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

QString OpenFile::pathInProcess(qint64 pid) const
{
    struct stat mine;
    if (pid <= 0 || !look(m_handle, &mine))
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

// Record locks (fcntl), which LibreOffice takes, are apart from flock() ones.
bool isLockedByAnotherProgram(const QString &path)
{
    const int f = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (f < 0)
        return false;
    struct flock probe
    { };
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool locked = ::fcntl(f, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(f);
    return locked;
}

void removeFileNow(const char *nativePath) noexcept
{
    ::unlink(nativePath);
}

void removeEmptyFileOfOursNow(const char *nativePath) noexcept
{
    struct stat st
    { };
    if (::lstat(nativePath, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size == 0)
        ::unlink(nativePath);
}

} // namespace gestione::platform
