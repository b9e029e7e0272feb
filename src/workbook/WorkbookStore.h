#pragma once

#include "CellValue.h"
#include "XlsError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace gestione {

class SpreadsheetHost;
namespace xls {
class Workbook;
}

using xls::CellValue;

// The one layer through which the screens and the start-up read and write the workbook:
// cells by sheet name and address ("B2", "IV1") or by row and column (from 1, as in the sheet).
// Failures come back as false or an empty value with the Italian reason in *error; nothing throws.
class WorkbookStore
{
public:
    // The host stays its creator's; the store only works through it.
    explicit WorkbookStore(SpreadsheetHost *host);

    bool open(const QString &path, const QString &password, xls::Error *error = nullptr);
    bool isOpen() const;
    QString path() const;

    QStringList sheetNames() const;
    bool hasSheet(const QString &name) const;
    // Adds a worksheet after the last sheet.
    bool addSheet(const QString &name, xls::Error *error = nullptr);
    bool selectSheet(const QString &name, xls::Error *error = nullptr);
    QString activeSheetName() const;

    CellValue cell(const QString &sheet, const QString &address, xls::Error *error = nullptr) const;
    CellValue cell(const QString &sheet, int row, int column, xls::Error *error = nullptr) const;
    // The cell as text: an empty cell gives "".
    QString text(const QString &sheet, const QString &address, xls::Error *error = nullptr) const;
    bool setCell(const QString &sheet, const QString &address, const CellValue &value,
                 xls::Error *error = nullptr);
    bool setCell(const QString &sheet, int row, int column, const CellValue &value,
                 xls::Error *error = nullptr);
    bool setText(const QString &sheet, const QString &address, const QString &text,
                 xls::Error *error = nullptr);

    // Text format "@" on whole columns: "H" or "H:J".
    bool setColumnsTextFormat(const QString &sheet, const QString &columns, xls::Error *error = nullptr);
    bool isColumnTextFormat(const QString &sheet, const QString &column) const;
    // Freezes the panes above the given row (2: row 1 stays in place).
    bool freezePanesAtRow(const QString &sheet, int row, xls::Error *error = nullptr);
    int frozenRows(const QString &sheet) const;
    // Fits the columns of the used area of every worksheet to their contents.
    void autoFitUsedColumns();
    // From 1; 0 for an empty sheet.
    int lastUsedRow(const QString &sheet) const;
    int lastUsedColumn(const QString &sheet) const;
    // The sheet as CSV (see sheetToCsv).
    QByteArray csv(const QString &sheet, xls::Error *error = nullptr) const;

    void setDisplayAlerts(bool on);
    bool save(xls::Error *error = nullptr);
    void close();
    void quit();

private:
    xls::Workbook *book(xls::Error *error) const;
    int sheetIndex(const QString &sheet, xls::Error *error) const;

    SpreadsheetHost *m_host;
};

} // namespace gestione
