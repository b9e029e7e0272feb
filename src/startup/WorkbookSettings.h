#pragma once

#include "Error.h"

#include <QString>

namespace gestione {

// The workbook password: GESTIONE_PASSWORD, or the association's usual one when that is not set.
// It is only ever held in memory. A setting that is not UTF-8 text or that no workbook takes
// (WorkbookStore::isValidPassword) gives an empty password and PasswordSettingInvalid, which says why.
QString workbookPassword(Error *error = nullptr);

// The folder that holds Gestione.xls and Salvataggio: `chosen` (the command line's `--cartella`)
// when not empty, else GESTIONE_CARTELLA, else DesktopFolder::defaultFolder() (the user's folder for
// an installed program, the folder of the executable in a build tree). Absolute; empty with the
// reason in *error when there is none. Needs the QCoreApplication.
QString applicationFolder(const QString &chosen = QString(), Error *error = nullptr);

QString workbookPath(const QString &folder);     // folder + "/Gestione.xls"
QString backupFolderPath(const QString &folder); // folder + "/Salvataggio"

inline constexpr char WorkbookFileName[] = "Gestione.xls";
inline constexpr char BackupFolderName[] = "Salvataggio";

} // namespace gestione
