#pragma once

#include "Files.h"

#include <string>
#include <windows.h>

namespace gestione::platform {

// The name as the wide-character calls take it.
std::wstring nativePath(const QString &path);

// What an open handle leads to, in the platform's terms; false with GetLastError() set.
bool statusFrom(HANDLE handle, FileStatus *status);
// Owned by the user this process runs as (or by the group the system makes the owner of its new
// files, as for an administrator).
bool isOwnedByUs(HANDLE handle);
// The user this process runs as; null when the system does not say.
PSID currentUserSid();
// The attributes handed out as FileStatus::permissions and taken back by setPermissions.
inline constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN
    | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Opens a name only to look at it, links followed or not; INVALID_HANDLE_VALUE with GetLastError().
HANDLE openToLook(const QString &path, bool followLinks);

} // namespace gestione::platform
