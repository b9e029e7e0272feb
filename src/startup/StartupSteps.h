#pragma once

#include "Error.h"

#include <QString>
#include <QUrl>

namespace gestione {

class WorkbookStore;

// The loading steps of the start-up window, one function each, without any window.
namespace startup {

// The application folder is a folder (a link to one is fine); with `create`, a missing one is made,
// not writable by others. FolderUnusable says why not.
bool checkApplicationFolder(const QString &applicationFolder, bool create, Error *error);
// The application folder is there and <folder>/Salvataggio is a real folder of this user,
// created when missing (BackupFolder::ensure). FolderUnusable says why not.
bool ensureBackupFolder(const QString &applicationFolder, Error *error);
// Anagrafe, Fatture, Utilità, Utente, each added after the last sheet when missing.
bool addMissingSheets(WorkbookStore &store, Error *error);
// Headings, Utente labels and the "*" of Utilità row 2, frozen row 1, text columns of Anagrafe.
bool writeHeadings(WorkbookStore &store, Error *error);
// The columns of every sheet fitted to what they hold.
void fitColumns(WorkbookStore &store);

// The texts of the messages, exactly as the office knows them.
QString notFoundText(const QString &workbookPath);
QString alreadyOpenText();
inline const QString MessageTitle = QStringLiteral("Gestione");

// The conditions of use in Text41: nine lines, each ended by a line break.
QString conditionsText();

// The author's web page: GESTIONE_SITO when it is an http(s) address, else the default.
QUrl authorSite();
inline const QString DefaultAuthorSite = QStringLiteral("https://www.example.org/");

} // namespace startup
} // namespace gestione
