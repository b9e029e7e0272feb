#include "TemporaryFile.h"

#include "FileStatusOf.h"
#include "OpenFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gestione::platform {

static int fd(qintptr handle)
{
    return int(handle);
}

// An unnamed file is given its name through /proc (linkat with AT_EMPTY_PATH needs a privilege).
static QByteArray procPath(int f)
{
    return "/proc/self/fd/" + QByteArray::number(f);
}

static void syncFolder(const QString &folder)
{
    const int dfd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

TemporaryFile::TemporaryFile(const QString &folder, const QString &leftoverName, Purpose purpose,
                             SystemError *error, const FileStatus *replaced)
    : m_folder(folder)
{
    int f = -1;
    // Unnamed where the file system can: nothing is left if we are killed before it takes its name.
    if (purpose == Purpose::NewName && ::access("/proc/self/fd", X_OK) == 0) {
        f = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
        m_vanishes = f >= 0;
    }
    for (int attempt = 0; f < 0 && attempt < 100; ++attempt) {
        m_path = QDir(folder).filePath(leftoverName + QLatin1Char('.') + leftoverSuffix());
        f = ::open(QFile::encodeName(m_path).constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (f < 0 && errno != EEXIST)
            break;
    }
    if (f < 0) {
        *error = SystemError::last();
        m_path.clear();
        return;
    }
    m_handle = f;
    // The replaced file's permissions, not the umask's: what the office set stays.
    if (replaced)
        ::fchmod(f, mode_t(replaced->systemAccess & 07777));
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void TemporaryFile::discard()
{
    if (m_handle >= 0)
        ::close(fd(m_handle));
    m_handle = -1;
    if (!m_done && !m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    m_path.clear();
    QIODevice::close();
}

qint64 TemporaryFile::writeData(const char *data, qint64 size)
{
    // Nothing more after a refusal: the file is incomplete and will go.
    if (m_writeError || m_handle < 0)
        return -1;
    const char *p = data;
    qint64 left = size, at = pos();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd(m_handle), p, size_t(left), off_t(at));
        if (n > 0) {
            p += n;
            left -= n;
            at += n;
            m_size = std::max(m_size, at);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        m_writeError = n < 0 ? SystemError::last() : SystemError::ofCode(EIO);
        setErrorString(m_writeError.text());
        return -1;
    }
    return size;
}

bool TemporaryFile::finish(FileStatus *status, SystemError *error, qint64 modifiedNs)
{
    if (m_writeError) {
        *error = m_writeError;
        return false;
    }
    if (modifiedNs >= 0) {
        const timespec t{time_t(modifiedNs / 1000000000), long(modifiedNs % 1000000000)};
        const timespec times[2] = {t, t};
        ::futimens(fd(m_handle), times);
    }
    struct stat st
    { };
    if (m_handle < 0 || ::fsync(fd(m_handle)) != 0 || ::fstat(fd(m_handle), &st) != 0) {
        *error = m_handle < 0 ? SystemError::ofCode(EBADF) : SystemError::last();
        return false;
    }
    *status = statusFrom(st);
    // A named file is closed before it takes its place: a late error (a network disk) is still an
    // error then. An unnamed one is reached through its descriptor until it has its name.
    if (m_path.isEmpty())
        return true;
    const int f = fd(m_handle);
    m_handle = -1;
    if (::close(f) == 0)
        return true;
    *error = SystemError::last();
    return false;
}

bool TemporaryFile::takeName(const QString &path, SystemError *error)
{
    const QByteArray to = QFile::encodeName(path);
    bool named;
    if (m_path.isEmpty()) {
        named = ::linkat(AT_FDCWD, procPath(fd(m_handle)).constData(), AT_FDCWD, to.constData(),
                         AT_SYMLINK_FOLLOW)
            == 0;
    } else {
        const QByteArray from = QFile::encodeName(m_path);
        named = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
        // A file system without the flag: a second name, then the first one dropped.
        if (!named && (errno == EINVAL || errno == ENOSYS) && ::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            named = true;
        }
    }
    if (!named) {
        *error = SystemError::last();
        return false;
    }
    m_done = true;
    m_path.clear();
    syncFolder(m_folder);
    return true;
}

// A rename replaces a file whoever holds it open.
bool TemporaryFile::replace(const QString &target, OpenFile *, SystemError *error)
{
    if (m_path.isEmpty()) {
        *error = SystemError::ofCode(EINVAL);
        return false;
    }
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0) {
        *error = SystemError::last();
        return false;
    }
    m_done = true;
    m_path.clear();
    syncFolder(QFileInfo(target).absolutePath());
    return true;
}

} // namespace gestione::platform
