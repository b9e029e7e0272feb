/*
 * Translates names and open handles into the platform-neutral FileStatus, and supplies the
 * ownership and access helpers that the other Windows files call. nativePath turns a Qt path into
 * the wide string the wide-character calls take. openToLook opens a handle with as little access
 * as it can, and statusFrom reads the kind, identity, size, time, link count, attributes and
 * ownership from that handle. The process token's user and owner SIDs are read once into a
 * function-local static, which isUsers, currentUserSid and privateDescriptor all share. syncFolder
 * flushes through a briefly opened folder handle.
 */
#include "FileStatusOf.h"

#include <QDir>

#include <aclapi.h>
#include <sddl.h>
#include <vector>

namespace gestione::platform {

std::wstring nativePath(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    // Past MAX_PATH the calls want the name whole and absolute, behind "\\?\".
    if (native.size() >= MAX_PATH - 12 && QDir::isAbsolutePath(path)
        && !native.startsWith(QLatin1String("\\\\?\\"))) {
        // cleanPath removes "." and ".." segments and doubled separators, because the "\\?\" form
        // hands the name to the file system without that processing.
        native = QDir::toNativeSeparators(QDir::cleanPath(path));
        // Example: "\\server\share\x" becomes "\\?\UNC\server\share\x", since mid(2) drops the
        // leading pair of backslashes, while "C:\a\b" becomes "\\?\C:\a\b".
        native = native.startsWith(QLatin1String("\\\\")) ? QStringLiteral("\\\\?\\UNC\\") + native.mid(2)
                                                          : QStringLiteral("\\\\?\\") + native;
    }
    return native.toStdWString();
}

// A symbolic link or a junction; other reparse points (cloud placeholders, deduplicated files) are
// the files they stand for.
static bool isLinkTag(DWORD tag)
{
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

static qint64 nsSince1970(const FILETIME &t)
{
    // 100 ns steps since 1601.
    const qint64 ticks = (qint64(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    // Multiplying by 100 turns the 100 ns ticks into nanoseconds.
    return (ticks - 116444736000000000LL) * 100;
}

// The volume's serial number and the file's 128-bit ID; where the file system has no such ID (FAT),
// the older 64-bit index.
static FileIdentity identityOf(HANDLE handle, const BY_HANDLE_FILE_INFORMATION &info)
{
    FILE_ID_INFO id{};
    // FileIdInfo fails on file systems that do not support it, and the code then falls back to the
    // 64-bit index.
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        quint64 high = 0, low = 0;
        static_assert(sizeof id.FileId.Identifier == 16);
        // The 16 bytes are split into two 64-bit halves in the machine's byte order, so equal IDs
        // always give equal pairs.
        memcpy(&low, id.FileId.Identifier, 8);
        memcpy(&high, id.FileId.Identifier + 8, 8);
        return FileIdentity(id.VolumeSerialNumber, high, low);
    }
    return FileIdentity(info.dwVolumeSerialNumber, 0,
                        (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

bool statusFrom(HANDLE handle, FileStatus *status)
{
    *status = {};
    // Character devices and pipes return early with only the kind set; identity, size and the
    // other fields keep the values from the reset.
    switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR:
        status->kind = FileKind::Device;
        return true;
    case FILE_TYPE_PIPE:
        status->kind = FileKind::Fifo;
        return true;
    default:
        break;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info))
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // The tag is read only when the attribute marks a reparse point. If reading it fails, reparse
    // is false and the entry is classed by the directory bit alone.
    const bool reparse = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        && ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag);
    // Link is tested before Folder, so a directory symlink or junction opened with
    // FILE_FLAG_OPEN_REPARSE_POINT reports Link and not Folder.
    if (reparse && isLinkTag(tag.ReparseTag))
        status->kind = FileKind::Link;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        status->kind = FileKind::Folder;
    else
        status->kind = FileKind::Regular;
    status->identity = identityOf(handle, info);
    status->size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status->modifiedNs = nsSince1970(info.ftLastWriteTime);
    status->nameCount = int(info.nNumberOfLinks);
    status->systemAccess = info.dwFileAttributes;
    status->isUsers = isUsers(handle);
    return true;
}

namespace {

// The token's user and default owner, read once.
struct OurSids
{
    std::vector<char> user, owner;

    // If the token cannot be opened, both vectors stay empty. isOurs then always returns false and
    // currentUserSid returns null.
    OurSids()
    {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        user = query(token, TokenUser);
        owner = query(token, TokenOwner);
        ::CloseHandle(token);
    }

    static std::vector<char> query(HANDLE token, TOKEN_INFORMATION_CLASS what)
    {
        DWORD size = 0;
        ::GetTokenInformation(token, what, nullptr, 0, &size);
        std::vector<char> buffer(size);
        if (size == 0 || !::GetTokenInformation(token, what, buffer.data(), size, &size))
            return {};
        return buffer;
    }

    bool isOurs(PSID sid) const
    {
        // The SIDs point inside the buffers, which is why the whole buffers are kept for the life
        // of the process.
        if (!user.empty() && ::EqualSid(sid, reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid))
            return true;
        return !owner.empty() && ::EqualSid(sid, reinterpret_cast<const TOKEN_OWNER *>(owner.data())->Owner);
    }
};

} // namespace

static const OurSids &ourSids()
{
    // The static is built on the first call, and C++ makes that initialization thread-safe.
    static const OurSids sids;
    return sids;
}

PSID currentUserSid()
{
    const OurSids &ours = ourSids();
    return ours.user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER *>(ours.user.data())->User.Sid;
}

bool isUsers(HANDLE handle)
{
    const OurSids &ours = ourSids();
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The owner pointer points into the descriptor, so the comparison has to finish before
    // LocalFree.
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                          nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false;
    const bool result = owner && ours.isOurs(owner);
    ::LocalFree(descriptor);
    return result;
}

PSECURITY_DESCRIPTOR privateDescriptor()
{
    wchar_t *sid = nullptr;
    if (!currentUserSid() || !::ConvertSidToStringSidW(currentUserSid(), &sid))
        return nullptr;
    // Protected (P): nothing inherited from the folder; the user alone, with every access (FA).
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return nullptr;
    return descriptor;
}

HANDLE openToLook(const QString &path, bool followLinks)
{
    const std::wstring name = nativePath(path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    // The owner needs READ_CONTROL, which another user's file may refuse: then it is not ours.
    HANDLE handle = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, share, nullptr,
                                  OPEN_EXISTING, flags, nullptr);
    // The retry leaves out READ_CONTROL. isUsers on such a handle fails to read the owner and
    // returns false, while the other status fields still work.
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
        handle = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, flags,
                               nullptr);
    return handle;
}

void syncFolder(const QString &folder)
{
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder, and FlushFileBuffers needs write
    // access. If the open fails, nothing is flushed and no error is reported.
    const HANDLE handle = ::CreateFileW(nativePath(folder).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::FlushFileBuffers(handle);
        ::CloseHandle(handle);
    }
}

} // namespace gestione::platform
