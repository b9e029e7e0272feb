#pragma once

#include <QString>

namespace gestione {

// The workbook password: GESTIONE_PASSWORD, or the association's usual one when that is not set.
// It is only ever held in memory.
QString workbookPassword();
// True for 1 to 15 characters, the limit Excel and LibreOffice share for this format.
bool isValidWorkbookPassword(const QString &password);

// The folder that holds Gestione.xls and Salvataggio: `chosen` (the command line's `--cartella`)
// when not empty, else GESTIONE_CARTELLA, else DesktopFolder::defaultFolder() (the user's folder for
// an installed program, the folder of the executable in a build tree). Absolute. Needs the
// QCoreApplication.
QString applicationFolder(const QString &chosen = QString());

QString workbookPath(const QString &folder);     // folder + "/Gestione.xls"
QString backupFolderPath(const QString &folder); // folder + "/Salvataggio"

inline constexpr char WorkbookFileName[] = "Gestione.xls";
inline constexpr char BackupFolderName[] = "Salvataggio";

} // namespace gestione
