#pragma once

#include "Files.h"

#include <string>
#include <windows.h>

namespace gestione::platform {

// The name as the wide-character calls take it; a long one in the form that lifts the old limit of
// 260 characters.
std::wstring nativePath(const QString &path);

// What an open handle leads to, in the platform's terms; false with GetLastError() set.
bool statusFrom(HANDLE handle, FileStatus *status);
// Belongs to the user this process runs as (or to the group the system makes the owner of its new
// files, as for an administrator).
bool isUsers(HANDLE handle);
// The user this process runs as; null when the system does not say.
PSID currentUserSid();
// A security descriptor that gives the user alone every access, passed on to nothing; freed with
// LocalFree. Null when it cannot be made.
PSECURITY_DESCRIPTOR privateDescriptor();

// Opens a name only to look at it, links followed or not; INVALID_HANDLE_VALUE with GetLastError().
HANDLE openToLook(const QString &path, bool followLinks);

// Flushes what the folder holds in the system's cache, where the system lets a folder be flushed.
void syncFolder(const QString &folder);

} // namespace gestione::platform
