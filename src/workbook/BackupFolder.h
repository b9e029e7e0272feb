#pragma once

#include "Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace gestione {

// The folder Salvataggio and the dated copies the program keeps there. Only a real folder of the
// user running the program is used, and only regular files of that user named like our copies are
// ever removed: a link to a shared folder or a folder of someone else is refused, never pruned.
class BackupFolder
{
public:
    // How many copies are kept.
    static constexpr int Kept = 20;

    // Creates the folder when nothing has its name (not writable by others), then check().
    static bool ensure(const QString &folder, Error *error);
    // The folder can take our copies: a folder, not a link, of this user. FolderUnusable says why;
    // BackupFailed when there is nothing of that name.
    static bool check(const QString &folder, Error *error);

    // Copies the file's bytes (as read through the file held) into the folder as
    // "<name>_AAAA-MM-GG_hh-mm-ss.<ext>", <name> and <ext> those of `path`, stamped with `now`, written
    // as a save is (WorkbookFile::writeDated), and removes the oldest of our copies beyond Kept. Age is
    // the order in which the copies were made, kept in their modification times (each new copy later
    // than every other), so that a clock set back never makes the newest copy look like the oldest.
    // Returns the copy's path, empty on failure.
    static QString backUp(const QString &path, const QByteArray &bytes, const QString &folder,
                          const QDateTime &now, Error *error);
};

} // namespace gestione
