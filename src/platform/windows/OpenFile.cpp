#include "OpenFile.h"

#include "FileStatusOf.h"

#include <aclapi.h>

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

static HANDLE open(const QString &path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    return ::CreateFileW(nativePath(path).c_str(), access, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

static OpenFile::Status failedOrOpened(HANDLE f, SystemError *error)
{
    *error = f == INVALID_HANDLE_VALUE ? SystemError::last() : SystemError();
    return f == INVALID_HANDLE_VALUE ? OpenFile::Status::Failed : OpenFile::Status::Opened;
}

// Lock files are shared with every other opener, deleting included: one is removed while it is held.
OpenFile OpenFile::createNew(const QString &path, Status *status, SystemError *error)
{
    // CREATE_NEW fails on any name that exists, a link included.
    const HANDLE f
        = open(path, GENERIC_READ | GENERIC_WRITE, ShareAll, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
    *status = failedOrOpened(f, error) == Status::Opened ? Status::Opened : statusOf(*error);
    return OpenFile(held(f));
}

OpenFile OpenFile::openExisting(const QString &path, bool *writable, Status *status, SystemError *error)
{
    *writable = true;
    HANDLE f
        = open(path, GENERIC_READ | GENERIC_WRITE, ShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (f == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
        *writable = false;
        f = open(path, GENERIC_READ, ShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    }
    failedOrOpened(f, error);
    if (f != INVALID_HANDLE_VALUE && isLink(f)) {
        ::CloseHandle(f);
        f = INVALID_HANDLE_VALUE;
        *error = SystemError::ofCode(ERROR_CANT_RESOLVE_FILENAME);
    }
    *status = f == INVALID_HANDLE_VALUE ? statusOf(*error) : Status::Opened;
    return OpenFile(held(f));
}

// Excel and LibreOffice hold a workbook they edit for reading and writing, letting others only read
// it: so do we, and each meets the others' hold as they meet each other's. Deleting stays shared: a
// rename or a replace of the name is seen by the save, which then writes nothing over it.
OpenFile OpenFile::openToHold(const QString &path, Status *status, SystemError *error,
                              SystemError *notWritable)
{
    static constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    *notWritable = {};
    HANDLE f = open(path, GENERIC_READ | GENERIC_WRITE, share, OPEN_EXISTING, 0);
    if (f == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
        *notWritable = SystemError::last();
        f = open(path, GENERIC_READ, share, OPEN_EXISTING, 0);
        // The attribute, rather than the access rules, is what the office can change.
        FileStatus st;
        if (f != INVALID_HANDLE_VALUE && statusFrom(f, &st) && (st.systemAccess & FILE_ATTRIBUTE_READONLY))
            *notWritable = SystemError::ofCode(ERROR_FILE_READ_ONLY);
    }
    // The attribute says read-only even where the open for writing was let through (an administrator,
    // wine as root): the save would be refused at the end.
    FileStatus st;
    if (f != INVALID_HANDLE_VALUE && !*notWritable && statusFrom(f, &st)
        && (st.systemAccess & FILE_ATTRIBUTE_READONLY))
        *notWritable = SystemError::ofCode(ERROR_FILE_READ_ONLY);
    *status = failedOrOpened(f, error) == Status::Opened ? Status::Opened : statusOf(*error);
    return OpenFile(held(f));
}

OpenFile OpenFile::openForReading(const QString &path, SystemError *error)
{
    const HANDLE f = open(path, GENERIC_READ, ShareAll, OPEN_EXISTING, 0);
    if (error)
        failedOrOpened(f, error);
    return OpenFile(held(f));
}

bool OpenFile::closeChecked(SystemError *error)
{
    const HANDLE f = h(m_handle);
    const bool wasOpen = m_handle >= 0;
    m_handle = -1;
    if (wasOpen && !::CloseHandle(f)) {
        *error = SystemError::last();
        return false;
    }
    return wasOpen;
}

qint64 OpenFile::readAt(qint64 offset, char *data, qint64 size, SystemError *error) const
{
    OVERLAPPED at{};
    at.Offset = DWORD(offset & 0xffffffff);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(h(m_handle), data, DWORD(std::min<qint64>(size, 1 << 30)), &got, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        *error = SystemError::last();
        return -1;
    }
    return got;
}

bool OpenFile::status(FileStatus *out, SystemError *error) const
{
    if (m_handle >= 0 && statusFrom(h(m_handle), out))
        return true;
    *error = m_handle >= 0 ? SystemError::last() : SystemError::ofCode(ERROR_INVALID_HANDLE);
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

bool OpenFile::isUsers() const
{
    return m_handle >= 0 && platform::isUsers(h(m_handle));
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
    SystemError error;
    return m_handle >= 0 && statusFrom(h(m_handle), &mine) && platform::statusOf(path, true, &there, &error)
        && mine.identity == there.identity;
}

bool OpenFile::replaceContents(const QByteArray &bytes, SystemError *error)
{
    const HANDLE f = h(m_handle);
    OVERLAPPED start{};
    DWORD written = 0;
    const bool ok = m_handle >= 0 && ::SetFilePointerEx(f, LARGE_INTEGER{}, nullptr, FILE_BEGIN)
        && ::SetEndOfFile(f) && ::WriteFile(f, bytes.constData(), DWORD(bytes.size()), &written, &start)
        && written == DWORD(bytes.size());
    *error = ok ? SystemError()
                : (m_handle >= 0 ? SystemError::last() : SystemError::ofCode(ERROR_INVALID_HANDLE));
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

// What holds a workbook on Windows does it with its share mode, which openToHold meets (InUse).
bool OpenFile::isLockedByAnotherProgram() const
{
    return false;
}

} // namespace gestione::platform
