#pragma once

#include <QString>

namespace gestione::xls {

// Parses "B2", "IV1", "$A$1" into 0-based row and column; false beyond IV65536.
bool parseCellAddress(const QString &address, int *row, int *col);
// Column letters ("A", "IV") to a 0-based column; -1 when invalid.
int parseColumnLetters(const QString &letters);
QString columnLetters(int col);

} // namespace gestione::xls
