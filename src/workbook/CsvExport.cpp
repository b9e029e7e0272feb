#include "CsvExport.h"

#include <algorithm>

namespace gestione {

// A field as a spreadsheet writes it: quoted, with its quotes doubled, when it holds a comma, a quote
// or a line break.
static void appendCsvField(QString &line, const QString &value)
{
    const bool plain = std::none_of(value.begin(), value.end(), [](QChar c) {
        return c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r');
    });
    if (plain) {
        line += value;
        return;
    }
    QString q = value;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    line += QLatin1Char('"') + q + QLatin1Char('"');
}

QByteArray sheetToCsv(const xls::Workbook &book, int sheet)
{
    const int lastRow = book.lastUsedRow(sheet);
    const int lastCol = book.lastUsedColumn(sheet);
    QByteArray out;
    out.reserve(qsizetype(lastRow + 1) * (lastCol + 1) * 16);
    // The stored cells in order, each written as it comes, rather than a lookup of every address of
    // the used area.
    QString line;
    int row = 0, col = 0; // where the next field goes
    auto endRowsBefore = [&](int until) {
        for (; row < until; ++row, col = 0) {
            for (; col < lastCol; ++col)
                line += QLatin1Char(',');
            out += line.toUtf8();
            out += '\n';
            line.resize(0); // keeps its room from row to row
        }
    };
    book.forEachCell(sheet, [&](int r, int c, const QString &shown) {
        endRowsBefore(r);
        for (; col < c; ++col)
            line += QLatin1Char(',');
        appendCsvField(line, shown);
    });
    endRowsBefore(lastRow + 1);
    return out;
}

} // namespace gestione
