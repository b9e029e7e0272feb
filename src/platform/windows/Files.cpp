/*
 * Provides the Windows side of status queries, access probes, writing to standard output and
 * holding a folder open. statusOf and mayOpen each open a handle briefly and close it before they
 * return; errors come back as a SystemError taken from GetLastError right after the failing call.
 * OpenFolder keeps one folder handle for its lifetime. Its entries and remove first ask that
 * handle for the folder's current name and then work by name under it.
 */
#include "Files.h"

#include "FileStatusOf.h"

#include <QDir>

namespace gestione::platform {

static constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool statusOf(const QString &path, bool followLinks, FileStatus *status, SystemError *error)
{
    const HANDLE handle = openToLook(path, followLinks);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = SystemError::last();
        return false;
    }
    // The error is captured before CloseHandle, which could overwrite the last error.
    const bool ok = statusFrom(handle, status);
    if (!ok)
        *error = SystemError::last();
    ::CloseHandle(handle);
    return ok;
}

// Asking for the access is the one check that weighs the access rules, the read-only attribute and
// another program's share mode as a write would; nothing is changed.
static bool mayOpen(const QString &path, DWORD access, SystemError *error)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets the same probe open folders, which mayWriteInFolder relies
    // on.
    const HANDLE handle = ::CreateFileW(nativePath(path).c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = SystemError::last();
        return false;
    }
    ::CloseHandle(handle);
    return true;
}

bool mayWrite(const QString &path, SystemError *error)
{
    return mayOpen(path, FILE_WRITE_DATA, error);
}

bool mayWriteInFolder(const QString &folder, SystemError *error)
{
    return mayOpen(folder, FILE_ADD_FILE, error);
}

bool writeToStandardOutput(QByteArrayView data, SystemError *error)
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        *error = SystemError::ofCode(ERROR_INVALID_HANDLE);
        return false;
    }
    // WriteFile takes the bytes as they are: no line ends are changed.
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        DWORD written = 0;
        // Pieces of at most 1 MiB keep the count inside a DWORD. For example, 2.5 MiB goes out as
        // 1 MiB, 1 MiB and 0.5 MiB, with more rounds if a write comes up short.
        const DWORD piece = DWORD(std::min<qsizetype>(left, 1 << 20));
        if (!::WriteFile(out, p, piece, &written, nullptr)) {
            *error = SystemError::last();
            return false;
        }
        // Advancing by what was actually written, rather than by the piece size, makes the next
        // round resend the unwritten tail of a short write.
        p += written;
        left -= written;
    }
    return true;
}

// A failed delete is ignored.
void removeFile(const QString &path)
{
    ::DeleteFileW(nativePath(path).c_str());
}

// Held without FILE_SHARE_DELETE: while it is open nobody can rename, remove or replace the folder,
// so the names inside it stay inside it.
OpenFolder::OpenFolder(const QString &path)
{
    const HANDLE handle = ::CreateFileW(nativePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // On any failure m_handle is left as it was, and the destructor closes only a handle that is 0
    // or above.
    if (handle == INVALID_HANDLE_VALUE)
        return;
    FileStatus status;
    // Because the folder was opened with FILE_FLAG_OPEN_REPARSE_POINT, a junction or symlink
    // reports Link and is refused, so only a real folder is held.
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
    // A result at or above the buffer size is the size that was needed, not a name, so an empty
    // string is returned.
    return n > 0 && n < std::size(buffer) ? QString::fromWCharArray(buffer, int(n)) : QString();
}

std::vector<OpenFolder::Entry> OpenFolder::entries() const
{
    std::vector<Entry> out;
    // The name from GetFinalPathNameByHandleW already carries the "\\?\" prefix, which nativePath
    // leaves as it is.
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
        SystemError error;
        // Each entry is looked at without following links. An entry whose status cannot be read is
        // silently left out.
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
