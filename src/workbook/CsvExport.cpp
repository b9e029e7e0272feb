#include "CsvExport.h"

#include <algorithm>

namespace gestione {

// A field as a spreadsheet writes it: quoted, with its quotes doubled, when it holds a comma, a quote
// or a line break. The characters that decide are ASCII, so the UTF-8 bytes are looked at as they are.
static void appendCsvField(QByteArray &out, QByteArrayView value)
{
    const bool plain = std::none_of(value.begin(), value.end(),
                                    [](char c) { return c == ',' || c == '"' || c == '\n' || c == '\r'; });
    if (plain) {
        out.append(value.constData(), value.size());
        return;
    }
    out += '"';
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

QByteArray sheetToCsv(const xls::Workbook &book, int sheet)
{
    const int lastRow = book.lastUsedRow(sheet);
    const int lastCol = book.lastUsedColumn(sheet);
    QByteArray out;
    out.reserve(qsizetype(lastRow + 1) * (lastCol + 1) * 16);
    // The stored cells in order, each written as it comes, rather than a lookup of every address of
    // the used area.
    int row = 0, col = 0; // where the next field goes
    auto endRowsBefore = [&](int until) {
        for (; row < until; ++row, col = 0) {
            for (; col < lastCol; ++col)
                out += ',';
            out += '\n';
        }
    };
    book.forEachCell(sheet, [&](int r, int c, QByteArrayView shown) {
        endRowsBefore(r);
        for (; col < c; ++col)
            out += ',';
        appendCsvField(out, shown);
    });
    endRowsBefore(lastRow + 1);
    return out;
}

} // namespace gestione
