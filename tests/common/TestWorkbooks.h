#pragma once

// Workbooks read straight from disk, and their contents to compare.
#include "TestFiles.h"
#include "XlsWorkbook.h"

#include <QMap>

#include <memory>

inline std::unique_ptr<gestione::xls::Workbook> loadFile(const QString &path,
                                                         const QString &password = TestPassword)
{
    gestione::Error e;
    return gestione::xls::Workbook::load(fileBytes(path), password, &e);
}

// Every cell of every sheet as the office sees it, with its number format: "Sheet!R1C1" -> "text|format".
inline QMap<QString, QString> snapshot(const gestione::xls::Workbook &book)
{
    QMap<QString, QString> cells;
    for (int s = 0; s < book.sheetCount(); ++s) {
        if (!book.isWorksheet(s))
            continue;
        const int lastRow = book.lastUsedRow(s), lastColumn = book.lastUsedColumn(s);
        for (int r = 0; r <= lastRow; ++r) {
            for (int c = 0; c <= lastColumn; ++c) {
                const QString text = book.displayText(s, r, c);
                if (!text.isEmpty())
                    cells.insert(QStringLiteral("%1!R%2C%3").arg(book.sheetName(s)).arg(r + 1).arg(c + 1),
                                 text + QLatin1Char('|') + book.cellNumberFormat(s, r, c));
            }
        }
    }
    return cells;
}
