#include "TemporaryFile.h"

#include "FileStatusOf.h"
#include "OpenFile.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace gestione::platform {

static HANDLE h(qintptr handle)
{
    return HANDLE(handle);
}

// Marked to be deleted when its last handle closes, or no longer: while marked, a process killed at
// any moment leaves nothing, since the system closes its handles.
static bool deleteWhenClosed(qintptr handle, bool yes)
{
    FILE_DISPOSITION_INFO dispose{yes ? TRUE : FALSE};
    return ::SetFileInformationByHandle(h(handle), FileDispositionInfo, &dispose, sizeof dispose);
}

TemporaryFile::TemporaryFile(const QString &folder, const QString &leftoverName, Purpose, SystemError *error,
                             const FileStatus *replaced)
    : m_folder(folder)
{
    // Private from its first moment unless it takes the place of a file, whose access rules the
    // replace carries over.
    PSECURITY_DESCRIPTOR descriptor = replaced ? nullptr : privateDescriptor();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE f = INVALID_HANDLE_VALUE;
    for (int attempt = 0; f == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        m_path = QDir(folder).filePath(leftoverName + QLatin1Char('.') + leftoverSuffix());
        // Shared with nobody while it is written.
        f = ::CreateFileW(nativePath(m_path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                          descriptor ? &attributes : nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (f == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (f == INVALID_HANDLE_VALUE)
        *error = SystemError::last();
    if (descriptor)
        ::LocalFree(descriptor);
    if (f == INVALID_HANDLE_VALUE) {
        m_path.clear();
        return;
    }
    m_handle = qintptr(f);
    m_vanishes = deleteWhenClosed(m_handle, true);
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void TemporaryFile::discard()
{
    if (m_handle >= 0) {
        if (!m_done)
            deleteWhenClosed(m_handle, true);
        ::CloseHandle(h(m_handle));
    }
    m_handle = -1;
    if (!m_done && !m_path.isEmpty())
        ::DeleteFileW(nativePath(m_path).c_str());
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
        DWORD put = 0;
        OVERLAPPED where{};
        where.Offset = DWORD(at & 0xffffffff);
        where.OffsetHigh = DWORD(at >> 32);
        if (!::WriteFile(h(m_handle), p, DWORD(std::min<qint64>(left, 1 << 30)), &put, &where) || put == 0) {
            m_writeError = put == 0 && ::GetLastError() == ERROR_SUCCESS
                ? SystemError::ofCode(ERROR_WRITE_FAULT)
                : SystemError::last();
            setErrorString(m_writeError.text());
            return -1;
        }
        p += put;
        left -= put;
        at += put;
        m_size = std::max(m_size, at);
    }
    return size;
}

bool TemporaryFile::finish(FileStatus *status, SystemError *error, qint64 modifiedNs)
{
    if (m_writeError) {
        *error = m_writeError;
        return false;
    }
    if (m_handle >= 0 && modifiedNs >= 0) {
        const qint64 ticks = modifiedNs / 100 + 116444736000000000LL;
        const FILETIME t{DWORD(ticks & 0xffffffff), DWORD(ticks >> 32)};
        ::SetFileTime(h(m_handle), nullptr, &t, &t);
    }
    if (m_handle < 0 || !::FlushFileBuffers(h(m_handle)) || !statusFrom(h(m_handle), status)) {
        *error = m_handle < 0 ? SystemError::ofCode(ERROR_INVALID_HANDLE) : SystemError::last();
        return false;
    }
    return true;
}

// The new name (in the same folder) through the handle, never over another file; the disposition is
// kept until the last moment, so that only a kill in the instant between leaves the file behind.
bool TemporaryFile::takeName(const QString &path, SystemError *error)
{
    if (m_handle < 0 || !deleteWhenClosed(m_handle, false)) {
        *error = m_handle < 0 ? SystemError::ofCode(ERROR_INVALID_HANDLE) : SystemError::last();
        return false;
    }
    // The system's own form of a whole name, as the call takes it.
    const QString whole = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const std::wstring to
        = (whole.startsWith(QLatin1String("\\\\")) ? QStringLiteral("\\??\\UNC\\") + whole.mid(2)
                                                   : QStringLiteral("\\??\\") + whole)
              .toStdWString();
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(to.size() * sizeof(wchar_t));
    memcpy(rename->FileName, to.c_str(), rename->FileNameLength);
    if (!::SetFileInformationByHandle(h(m_handle), FileRenameInfo, rename, DWORD(buffer.size()))) {
        *error = SystemError::last();
        m_vanishes = deleteWhenClosed(m_handle, true);
        return false;
    }
    m_done = true;
    m_path.clear();
    const bool closed = ::CloseHandle(h(m_handle));
    if (!closed)
        *error = SystemError::last();
    m_handle = -1;
    syncFolder(m_folder);
    return closed;
}

// Whoever else has the file open without letting it be deleted (an antivirus, an indexer, a sync
// client) keeps a replace out, mostly for a moment: asked first with an open for deleting, which
// touches nothing (a failed ReplaceFileW may leave a file of its own beside the target).
static bool mayBeReplaced(const std::wstring &target, SystemError *error)
{
    const HANDLE probe
        = ::CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return true;
    }
    *error = SystemError::last();
    return !error->isInUse();
}

// ReplaceFileW keeps the replaced file's access rules and attributes on the name. A hold of another
// program's is waited out for about one and a half seconds before giving up. Where nothing is
// replaced, a move written through to the disk.
bool TemporaryFile::replace(const QString &target, OpenFile *held, SystemError *error)
{
    if (m_handle < 0 || !deleteWhenClosed(m_handle, false)) {
        *error = m_handle < 0 ? SystemError::ofCode(ERROR_INVALID_HANDLE) : SystemError::last();
        return false;
    }
    // ReplaceFileW opens it by its name, which our own handle would refuse.
    const bool closed = ::CloseHandle(h(m_handle));
    m_handle = -1;
    if (!closed) {
        *error = SystemError::last();
        return false;
    }
    const std::wstring source = nativePath(m_path), to = nativePath(target);
    int waitMs = 25;
    for (int attempt = 0;; ++attempt) {
        if (mayBeReplaced(to, error)) {
            if (::ReplaceFileW(to.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                               nullptr))
                break;
            *error = SystemError::last();
        }
        if (error->isMissing() && ::MoveFileExW(source.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
            break;
        if (!error->isInUse() && error->code() != ERROR_ACCESS_DENIED)
            return false;
        // Our own hold first: a system that will not replace a held file says so as a sharing
        // violation or a refused access.
        if (held && held->isOpen()) {
            held->close();
            continue;
        }
        if (!error->isInUse() || attempt >= 6)
            return false;
        ::Sleep(DWORD(waitMs));
        waitMs *= 2;
    }
    *error = SystemError();
    m_done = true;
    m_path.clear();
    syncFolder(QFileInfo(target).absolutePath());
    return true;
}

} // namespace gestione::platform
