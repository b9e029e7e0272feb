#pragma once

#include "XlsWorkbook.h"

#include <QByteArray>

namespace gestione {

// The sheet as CSV in UTF-8: comma-separated, quoted where needed, one line per row from row 1 to
// the last used row, columns from A to the last used column, cells as the office sees them (dates as
// dd/mm/yyyy).
QByteArray sheetToCsv(const xls::Workbook &book, int sheet);

} // namespace gestione
