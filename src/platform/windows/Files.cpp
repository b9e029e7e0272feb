#include "Files.h"

#include "ErrnoOf.h"
#include "FileStatusOf.h"

#include <QDir>
#include <QFileDevice>

#include <aclapi.h>
#include <cerrno>
#include <io.h>

namespace gestione::platform {

static constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool statusOf(const QString &path, bool followLinks, FileStatus *status, int *error)
{
    const HANDLE handle = openToLook(path, followLinks);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = lastErrno();
        return false;
    }
    const bool ok = statusFrom(handle, status);
    if (!ok)
        *error = lastErrno();
    ::CloseHandle(handle);
    return ok;
}

// Asking for the access is the one check that weighs the access rules, the read-only attribute and
// another program's share mode as a write would; nothing is changed.
static bool mayOpen(const QString &path, DWORD access, int *error)
{
    const HANDLE handle = ::CreateFileW(nativePath(path).c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = lastErrno();
        return false;
    }
    ::CloseHandle(handle);
    return true;
}

bool mayWrite(const QString &path, int *error)
{
    return mayOpen(path, FILE_WRITE_DATA, error);
}

bool mayWriteInFolder(const QString &folder, int *error)
{
    return mayOpen(folder, FILE_ADD_FILE, error);
}

bool isMissingError(int error)
{
    return error == ENOENT;
}

bool isExistsError(int error)
{
    return error == EEXIST;
}

bool writeToStandardOutput(QByteArrayView data, int *error)
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        *error = EBADF;
        return false;
    }
    // WriteFile takes the bytes as they are: no line ends are changed.
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD piece = DWORD(std::min<qsizetype>(left, 1 << 20));
        if (!::WriteFile(out, p, piece, &written, nullptr)) {
            *error = lastErrno();
            return false;
        }
        p += written;
        left -= written;
    }
    return true;
}

void removeFile(const QString &path)
{
    ::DeleteFileW(nativePath(path).c_str());
}

// A file that another handle holds open (the session holds the workbook) cannot be moved over, but it
// can be replaced; the replaced file's access rules and attributes stay with the name. Where there is
// nothing to replace, a move written through to the disk.
bool renameOver(const QString &from, const QString &to, int *error)
{
    const std::wstring source = nativePath(from), target = nativePath(to);
    if (::ReplaceFileW(target.c_str(), source.c_str(), nullptr, 0, nullptr, nullptr))
        return true;
    if (::GetLastError() == ERROR_FILE_NOT_FOUND
        && ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    *error = lastErrno();
    return false;
}

bool renameWithoutReplacing(const QString &from, const QString &to, int *error)
{
    if (::MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    *error = lastErrno();
    return false;
}

// The renames above are written through already; this flushes what else the folder holds in the
// cache, where the system lets a folder be flushed.
void syncFolder(const QString &folder)
{
    const HANDLE handle = ::CreateFileW(nativePath(folder).c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::FlushFileBuffers(handle);
        ::CloseHandle(handle);
    }
}

static HANDLE handleOf(QFileDevice *file)
{
    return HANDLE(::_get_osfhandle(file->handle()));
}

// Only the user has any access, whatever the folder passes on.
void keepPrivate(QFileDevice *file)
{
    const PSID user = currentUserSid();
    if (!user)
        return;
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(user);
    PACL acl = nullptr;
    if (::SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS)
        return;
    // The file was opened for writing its data, not its access rules: a second handle asks for those.
    const HANDLE rules = ::ReOpenFile(handleOf(file), WRITE_DAC, ShareAll, 0);
    if (rules != INVALID_HANDLE_VALUE) {
        ::SetSecurityInfo(rules, SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                          acl, nullptr);
        ::CloseHandle(rules);
    }
    ::LocalFree(acl);
}

void setModifiedTime(QFileDevice *file, qint64 ns)
{
    const qint64 ticks = ns / 100 + 116444736000000000LL;
    const FILETIME t{DWORD(ticks & 0xffffffff), DWORD(ticks >> 32)};
    ::SetFileTime(handleOf(file), nullptr, &t, &t);
}

// Held without FILE_SHARE_DELETE: while it is open nobody can rename, remove or replace the folder,
// so the names inside it stay inside it.
OpenFolder::OpenFolder(const QString &path)
{
    const HANDLE handle = ::CreateFileW(nativePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    FileStatus status;
    if (!statusFrom(handle, &status) || status.kind != FileKind::Folder) {
        ::CloseHandle(handle);
        return;
    }
    m_handle = qintptr(handle);
}

OpenFolder::~OpenFolder()
{
    if (m_handle >= 0)
        ::CloseHandle(HANDLE(m_handle));
}

// The folder's name as the held handle knows it.
static QString pathOf(qintptr handle)
{
    wchar_t buffer[32768];
    const DWORD n = ::GetFinalPathNameByHandleW(HANDLE(handle), buffer, DWORD(std::size(buffer)), 0);
    return n > 0 && n < std::size(buffer) ? QString::fromWCharArray(buffer, int(n)) : QString();
}

std::vector<OpenFolder::Entry> OpenFolder::entries() const
{
    std::vector<Entry> out;
    const QString folder = m_handle >= 0 ? pathOf(m_handle) : QString();
    if (folder.isEmpty())
        return out;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(nativePath(folder + QStringLiteral("\\*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return out;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        FileStatus status;
        int error = 0;
        if (statusOf(folder + QLatin1Char('\\') + name, false, &status, &error))
            out.push_back({name, status});
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return out;
}

void OpenFolder::remove(const QString &name)
{
    const QString folder = m_handle >= 0 ? pathOf(m_handle) : QString();
    if (!folder.isEmpty())
        ::DeleteFileW(nativePath(folder + QLatin1Char('\\') + name).c_str());
}

} // namespace gestione::platform
