#pragma once

#include "SystemError.h"

#include <QString>

namespace gestione::platform {

// Who besides its owner may create, replace or remove files in a folder.
enum class FolderAccess {
    Private,      // nobody else (on Windows, the user's own documents folder)
    OpenToOthers, // every user of the computer (a 777 folder; on Windows one that Everyone or Users may
                  // change)
};

// Makes one folder, never open to others: on Linux readable by all and writable by its owner only
// (the umask can only narrow that), on Windows with the access its parent passes on. An existing
// folder is fine.
bool makeFolder(const QString &path, SystemError *error);

FolderAccess accessOf(const QString &folder);

} // namespace gestione::platform
