/*
 * Answers questions about files by path on POSIX: their status from stat or lstat, and whether the
 * effective user may write there. It also removes files, writes whole buffers to standard output,
 * and lists or removes the entries of a folder held open by descriptor. statusFrom turns a stat
 * record into a FileStatus, and the listing uses it too. Failures fill the caller's SystemError
 * from errno.
 */
#include "Files.h"

#include "FileStatusOf.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace gestione::platform {

static FileKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISLNK(mode))
        return FileKind::Link;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::Device;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    return FileKind::Other;
}

FileStatus statusFrom(const struct stat &st)
{
    FileStatus s;
    s.kind = kindOf(st.st_mode);
    s.identity = FileIdentity(st.st_dev, 0, st.st_ino);
    s.size = st.st_size;
    // Nanoseconds since the epoch, widened to qint64 before multiplying: 5 s and 250 ns give
    // 5000000250.
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.nameCount = int(st.st_nlink);
    s.isUsers = st.st_uid == ::geteuid();
    // Only the permission bits, with setuid, setgid and sticky, without the file type bits.
    s.systemAccess = st.st_mode & 07777;
    return s;
}

bool statusOf(const QString &path, bool followLinks, FileStatus *status, SystemError *error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    { };
    if ((followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0) {
        *error = SystemError::last();
        return false;
    }
    *status = statusFrom(st);
    return true;
}

static bool access(const QString &path, int mode, SystemError *error)
{
    // AT_EACCESS checks with the effective user and group, the identity that will actually open
    // the file.
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0)
        return true;
    *error = SystemError::last();
    return false;
}

bool mayWrite(const QString &path, SystemError *error)
{
    return access(path, W_OK, error);
}

bool mayWriteInFolder(const QString &folder, SystemError *error)
{
    // Creating or removing a name in a folder needs both write and search permission on it.
    return access(folder, W_OK | X_OK, error);
}

bool writeToStandardOutput(QByteArrayView data, SystemError *error)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // write may take only part of the buffer, so the loop moves past what was taken until
        // nothing is left.
        const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // a standard output left non-blocking by whoever started us
            pollfd ready{STDOUT_FILENO, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        *error = n < 0 ? SystemError::last() : SystemError::ofCode(EIO);
        return false;
    }
    return true;
}

void removeFile(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

OpenFolder::OpenFolder(const QString &path)
    : m_handle(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
{ }

OpenFolder::~OpenFolder()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
}

std::vector<OpenFolder::Entry> OpenFolder::entries() const
{
    std::vector<Entry> out;
    // fdopendir takes ownership of the descriptor it is given, and closedir closes it. A duplicate
    // is listed, so m_handle stays open for fstatat and remove.
    const int listFd = m_handle >= 0 ? ::dup(int(m_handle)) : -1;
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return out;
    }
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st
        { };
        // Names that vanish between readdir and fstatat are skipped. Links are described
        // themselves, not followed. "." and ".." are kept as readdir returns them.
        if (::fstatat(int(m_handle), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            out.push_back({QFile::decodeName(entry->d_name), statusFrom(st)});
    }
    ::closedir(dir);
    return out;
}

void OpenFolder::remove(const QString &name)
{
    ::unlinkat(int(m_handle), QFile::encodeName(name).constData(), 0);
}

} // namespace gestione::platform
