#pragma once

#include <QString>

namespace gestione::platform {

// Makes one folder, readable by all and writable by its owner only (the umask can only narrow that);
// an existing folder is fine. On failure *error is the system's error code.
bool makeFolder(const QString &path, int *error);

// Everyone on this computer may create, replace or remove files in the folder.
bool isWritableByOthers(const QString &folder);

} // namespace gestione::platform
