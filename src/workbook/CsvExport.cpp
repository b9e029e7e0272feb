#include "CsvExport.h"

namespace gestione {

static QString csvField(const QString &value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"'))
        && !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')))
        return value;
    QString q = value;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QByteArray sheetToCsv(const xls::Workbook &book, int sheet)
{
    const int lastRow = book.lastUsedRow(sheet);
    const int lastCol = book.lastUsedColumn(sheet);
    QByteArray out;
    for (int r = 0; r <= lastRow; ++r) {
        QString line;
        for (int c = 0; c <= lastCol; ++c) {
            if (c > 0)
                line += QLatin1Char(',');
            line += csvField(book.displayText(sheet, r, c));
        }
        out += line.toUtf8();
        out += '\n';
    }
    return out;
}

} // namespace gestione
