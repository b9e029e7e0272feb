#include "Folders.h"

#include "FileStatusOf.h"

#include <aclapi.h>

namespace gestione::platform {

// Its access rules are those the parent passes on, as for every folder made on Windows.
bool makeFolder(const QString &path, SystemError *error)
{
    const std::wstring name = nativePath(path);
    if (::CreateDirectoryW(name.c_str(), nullptr))
        return true;
    *error = SystemError::last();
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Everyone, every signed-in user or the local Users group: the accounts that stand for all of the
// computer's users.
static bool standsForAll(PSID sid)
{
    static const WELL_KNOWN_SID_TYPE all[] = {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid};
    for (WELL_KNOWN_SID_TYPE type : all)
        if (::IsWellKnownSid(sid, type))
            return true;
    return false;
}

// From the folder's access list: an entry that lets all of the computer's users add, remove or
// change what it holds (or its own rules) makes it open to others.
FolderAccess accessOf(const QString &folder)
{
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = nativePath(folder);
    if (::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &acl, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return FolderAccess::Private;
    // No list at all lets anybody do anything.
    bool open = acl == nullptr;
    const DWORD changes
        = FILE_ADD_FILE | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; acl && !open && i < acl->AceCount; ++i) {
        void *entry = nullptr;
        if (!::GetAce(acl, i, &entry))
            continue;
        const auto *header = static_cast<ACE_HEADER *>(entry);
        // Entries only passed on to what the folder holds say nothing of the folder itself.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
        open = (allowed->Mask & changes) && standsForAll(PSID(const_cast<DWORD *>(&allowed->SidStart)));
    }
    ::LocalFree(descriptor);
    return open ? FolderAccess::OpenToOthers : FolderAccess::Private;
}

} // namespace gestione::platform
