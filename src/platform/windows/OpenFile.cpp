#include "OpenFile.h"

#include "ErrnoOf.h"
#include "FileStatusOf.h"

#include <QFile>

#include <aclapi.h>
#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace gestione::platform {

static HANDLE h(qintptr handle)
{
    return HANDLE(handle);
}

static qintptr held(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? -1 : qintptr(handle);
}

static constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock is a byte far past the end of any file: it keeps other copies out without keeping anybody
// from reading or writing the contents, as the system would with a lock on them.
static constexpr DWORD LockOffsetHigh = 0x40000000;

void OpenFile::close()
{
    if (m_handle >= 0)
        ::CloseHandle(h(m_handle));
    m_handle = -1;
}

static bool isLink(HANDLE handle)
{
    FileStatus status;
    return statusFrom(handle, &status) && status.kind == FileKind::Link;
}

// Shared with every other opener, deleting included: a lock file is removed while it is held, and a
// workbook held for the session is replaced by the save.
static HANDLE open(const QString &path, DWORD access, DWORD disposition, DWORD flags)
{
    return ::CreateFileW(nativePath(path).c_str(), access, ShareAll, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

OpenFile OpenFile::createNew(const QString &path, Status *status, int *error)
{
    // CREATE_NEW fails on any name that exists, a link included.
    const HANDLE f = open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
    *error = f == INVALID_HANDLE_VALUE ? lastErrno() : 0;
    *status = f == INVALID_HANDLE_VALUE ? statusOf(*error) : Status::Opened;
    return OpenFile(held(f));
}

OpenFile OpenFile::openExisting(const QString &path, bool *writable, Status *status, int *error)
{
    *writable = true;
    HANDLE f = open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (f == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
        *writable = false;
        f = open(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    }
    *error = f == INVALID_HANDLE_VALUE ? lastErrno() : 0;
    if (f != INVALID_HANDLE_VALUE && isLink(f)) {
        ::CloseHandle(f);
        f = INVALID_HANDLE_VALUE;
        *error = ELOOP;
    }
    *status = f == INVALID_HANDLE_VALUE ? statusOf(*error) : Status::Opened;
    return OpenFile(held(f));
}

OpenFile OpenFile::openForReading(const QString &path, int *error)
{
    const HANDLE f = open(path, GENERIC_READ, OPEN_EXISTING, 0);
    if (error)
        *error = f == INVALID_HANDLE_VALUE ? lastErrno() : 0;
    return OpenFile(held(f));
}

// Nobody else may open it while it is held; its lasting access rules are those of its folder, as for
// every new file on Windows (the user's documents are the user's alone).
OpenFile OpenFile::createPrivate(const QString &path, int *error)
{
    const HANDLE f = ::CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    *error = f == INVALID_HANDLE_VALUE ? lastErrno() : 0;
    return OpenFile(held(f));
}

bool OpenFile::closeChecked(int *error)
{
    const HANDLE f = h(m_handle);
    const bool wasOpen = m_handle >= 0;
    m_handle = -1;
    if (wasOpen && !::CloseHandle(f)) {
        *error = lastErrno();
        return false;
    }
    return wasOpen;
}

qint64 OpenFile::read(char *data, qint64 size, int *error)
{
    DWORD got = 0;
    if (!::ReadFile(h(m_handle), data, DWORD(std::min<qint64>(size, 1 << 30)), &got, nullptr)) {
        *error = lastErrno();
        return -1;
    }
    return got;
}

// A handle of its own, in binary mode, for the C runtime descriptor that QFile takes and closes.
bool OpenFile::openIn(QFile *file) const
{
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), h(m_handle), ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return false;
    const int fd = ::_open_osfhandle(intptr_t(copy), _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(copy);
        return false;
    }
    if (file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::_close(fd);
    return false;
}

// The attributes (FileStatus::permissions here); the times are left as they are.
void OpenFile::setPermissions(int permissions)
{
    FILE_BASIC_INFO info{};
    const DWORD attributes = DWORD(permissions) & KeptAttributes;
    info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(h(m_handle), FileBasicInfo, &info, sizeof info);
}

bool OpenFile::sync(int *error)
{
    if (::FlushFileBuffers(h(m_handle)))
        return true;
    *error = lastErrno();
    return false;
}

bool OpenFile::status(FileStatus *out, int *error) const
{
    if (m_handle >= 0 && statusFrom(h(m_handle), out))
        return true;
    *error = m_handle >= 0 ? lastErrno() : EBADF;
    return false;
}

bool OpenFile::isRegularFile() const
{
    FileStatus st;
    return m_handle >= 0 && statusFrom(h(m_handle), &st) && st.kind == FileKind::Regular;
}

qint64 OpenFile::size() const
{
    LARGE_INTEGER size;
    return m_handle >= 0 && ::GetFileSizeEx(h(m_handle), &size) ? qint64(size.QuadPart) : -1;
}

bool OpenFile::isOwnedByUs() const
{
    return m_handle >= 0 && platform::isOwnedByUs(h(m_handle));
}

QString OpenFile::ownerName() const
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (m_handle < 0
        || ::GetSecurityInfo(h(m_handle), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                             nullptr, nullptr, &descriptor)
            != ERROR_SUCCESS)
        return QString();
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    QString result;
    if (owner && ::LookupAccountSidW(nullptr, owner, name, &nameSize, domain, &domainSize, &use))
        result = QString::fromWCharArray(name, int(nameSize));
    ::LocalFree(descriptor);
    return result;
}

bool OpenFile::isAt(const QString &path) const
{
    FileStatus mine, there;
    int err = 0;
    return m_handle >= 0 && statusFrom(h(m_handle), &mine) && platform::statusOf(path, true, &there, &err)
        && mine.device == there.device && mine.inode == there.inode;
}

static bool readAt(HANDLE handle, qint64 offset, char *data, DWORD size, DWORD *got)
{
    OVERLAPPED at{};
    at.Offset = DWORD(offset & 0xffffffff);
    at.OffsetHigh = DWORD(offset >> 32);
    return ::ReadFile(handle, data, size, got, &at);
}

QByteArray OpenFile::readStart(qint64 max) const
{
    QByteArray bytes;
    char buffer[1024];
    DWORD n = 0;
    while (m_handle >= 0 && bytes.size() < max && readAt(h(m_handle), bytes.size(), buffer, sizeof buffer, &n)
           && n > 0)
        bytes.append(buffer, n);
    return bytes;
}

bool OpenFile::replaceContents(const QByteArray &bytes, int *error)
{
    const HANDLE f = h(m_handle);
    OVERLAPPED start{};
    DWORD written = 0;
    const bool ok = m_handle >= 0 && ::SetFilePointerEx(f, LARGE_INTEGER{}, nullptr, FILE_BEGIN)
        && ::SetEndOfFile(f) && ::WriteFile(f, bytes.constData(), DWORD(bytes.size()), &written, &start)
        && written == DWORD(bytes.size());
    *error = ok ? 0 : (m_handle >= 0 ? lastErrno() : EBADF);
    return ok;
}

bool OpenFile::tryLock()
{
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    return m_handle >= 0
        && ::LockFileEx(h(m_handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

// Windows does not say who holds a lock on a part of a file.
qint64 OpenFile::lockHolder() const
{
    return -1;
}

// Nor under which name another process opened a file.
QString OpenFile::pathInProcess(qint64) const
{
    return QString();
}

// Excel and LibreOffice keep others from writing a workbook they have open through its share mode:
// an open that keeps writers out fails while one of them has it.
bool isLockedByAnotherProgram(const QString &path)
{
    const HANDLE f = ::CreateFileW(nativePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION || ::GetLastError() == ERROR_LOCK_VIOLATION;
    ::CloseHandle(f);
    return false;
}

// The handlers of termination requests run on a thread of their own here, so any call is safe; the
// path is in the ANSI code page, as QFile::encodeName gives it on Windows.
void removeFileNow(const char *nativePath) noexcept
{
    ::DeleteFileA(nativePath);
}

void removeEmptyFileOfOursNow(const char *nativePath) noexcept
{
    const HANDLE f = ::CreateFileA(nativePath, DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, ShareAll,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    FileStatus st;
    if (statusFrom(f, &st) && st.kind == FileKind::Regular && st.ownedByUs && st.size == 0) {
        // Through the handle: the very file that was looked at.
        FILE_DISPOSITION_INFO dispose{TRUE};
        ::SetFileInformationByHandle(f, FileDispositionInfo, &dispose, sizeof dispose);
    }
    ::CloseHandle(f);
}

} // namespace gestione::platform
