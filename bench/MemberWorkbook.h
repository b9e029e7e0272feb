#pragma once

#include "Error.h"

#include <QString>

namespace gestione::bench {

// Writes an encrypted workbook laid out as after a real start (Foglio1, Anagrafe, Fatture,
// Utilità, Utente with their headings, text columns and frozen first row) whose Anagrafe holds
// `members` rows of invented but realistic Italian members (at most 65,535, the sheet's limit
// below the headings). The data depend only on `members`, so files are reproducible.
bool writeMemberWorkbook(const QString &path, int members, const QString &password, Error *error);

} // namespace gestione::bench
