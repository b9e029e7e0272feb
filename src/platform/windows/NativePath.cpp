#include "NativePath.h"

#include "FileStatusOf.h"

namespace gestione::platform {

NativePath::NativePath(const QString &path)
{
    const std::wstring name = nativePath(path);
    // With its ending zero.
    m_bytes = QByteArray(reinterpret_cast<const char *>(name.c_str()),
                         qsizetype((name.size() + 1) * sizeof(wchar_t)));
}

static const wchar_t *native(const NativePath &path)
{
    return static_cast<const wchar_t *>(path.data());
}

// The handlers of termination requests run on a thread of their own here, so any call is safe.
void removeFileNow(const NativePath &path) noexcept
{
    if (!path.isEmpty())
        ::DeleteFileW(native(path));
}

void removeEmptyFileOfOursNow(const NativePath &path) noexcept
{
    if (path.isEmpty())
        return;
    const HANDLE f = ::CreateFileW(native(path), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    FileStatus st;
    if (statusFrom(f, &st) && st.kind == FileKind::Regular && st.isUsers && st.size == 0) {
        // Through the handle: the very file that was looked at.
        FILE_DISPOSITION_INFO dispose{TRUE};
        ::SetFileInformationByHandle(f, FileDispositionInfo, &dispose, sizeof dispose);
    }
    ::CloseHandle(f);
}

} // namespace gestione::platform
