#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace gestione {

namespace xls {
class Workbook;
}

// Takes the CSV a piece at a time, in order; false stops the export (a write that failed).
using CsvSink = std::function<bool(QByteArrayView)>;

// The size of the pieces: the export goes out through one buffer of this size, however large the
// sheet, rather than through a copy of the whole CSV in memory.
constexpr qsizetype CsvChunkSize = 64 * 1024;

// The sheet as CSV in UTF-8: comma-separated, quoted where needed, one line per row from row 1 to
// the last used row, columns from A to the last used column, cells as the office sees them (dates as
// dd/mm/yyyy, durations as their format shows them). Hands it to `sink` in pieces of `chunkSize` bytes (the
// last one shorter); false when the sink refused one, and then nothing more is handed.
bool writeSheetCsv(const xls::Workbook &book, int sheet, const CsvSink &sink,
                   qsizetype chunkSize = CsvChunkSize);

} // namespace gestione
