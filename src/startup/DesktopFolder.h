#pragma once

#include "Error.h"
#include "SystemError.h"

#include <QString>

namespace gestione {

// Where an installed program keeps its workbook: a folder of the user's own, by the desktop's
// conventions, since the folder of an installed executable is the system's.
class DesktopFolder
{
public:
    // True when the executable lives in an installed layout (PREFIX/bin/gestione), as opposed to
    // a build tree.
    static bool isInstalled(const QString &executableFolder);
    // "Gestione" in the user's documents folder (XDG_DOCUMENTS_DIR, ~/Documenti on an Italian
    // desktop; on Windows the Documents known folder); created when missing. On Linux empty with
    // NoHomeFolder when HOME is not set: Qt would then take the root of the file system for the home.
    static QString userFolder(Error *error);
    // userFolder() for an installed executable, else the executable's own folder; on Windows always
    // userFolder().
    static QString defaultFolder(const QString &executableFolder, Error *error);
    // Creates the folder and its missing parents (on a drive or a network share alike), none of them
    // open to others whatever the umask; false with the system's reason in *error.
    static bool makePath(const QString &path, platform::SystemError *error);
};

} // namespace gestione
