#include "WorkbookStore.h"

#include "BiffRecords.h"
#include "CsvExport.h"
#include "SpreadsheetHost.h"

namespace gestione {

using xls::ErrorCode;

WorkbookStore::WorkbookStore(SpreadsheetHost *host)
    : m_host(host)
{ }

bool WorkbookStore::open(const QString &path, const QString &password, xls::Error *error)
{
    return m_host->open(path, password, error);
}

bool WorkbookStore::isOpen() const
{
    return m_host->activeWorkbook() != nullptr;
}

QString WorkbookStore::path() const
{
    return m_host->activeWorkbookPath();
}

xls::Workbook *WorkbookStore::book(xls::Error *error) const
{
    xls::Workbook *b = m_host->activeWorkbook();
    if (!b)
        xls::failWith(error, ErrorCode::NotOpen);
    return b;
}

int WorkbookStore::sheetIndex(const QString &sheet, xls::Error *error) const
{
    xls::Workbook *b = book(error);
    if (!b)
        return -1;
    const int i = b->sheetIndex(sheet);
    if (i < 0 || !b->isWorksheet(i)) {
        xls::failWith(error, ErrorCode::NoSuchSheet, sheet);
        return -1;
    }
    return i;
}

QStringList WorkbookStore::sheetNames() const
{
    QStringList names;
    if (xls::Workbook *b = m_host->activeWorkbook()) {
        for (int i = 0; i < b->sheetCount(); ++i)
            names << b->sheetName(i);
    }
    return names;
}

bool WorkbookStore::hasSheet(const QString &name) const
{
    xls::Workbook *b = m_host->activeWorkbook();
    return b && b->sheetIndex(name) >= 0;
}

bool WorkbookStore::addSheet(const QString &name, xls::Error *error)
{
    xls::Workbook *b = book(error);
    return b && b->addWorksheet(name, error) >= 0;
}

bool WorkbookStore::selectSheet(const QString &name, xls::Error *error)
{
    const int i = sheetIndex(name, error);
    if (i < 0)
        return false;
    m_host->activeWorkbook()->selectSheet(i);
    return true;
}

QString WorkbookStore::activeSheetName() const
{
    xls::Workbook *b = m_host->activeWorkbook();
    return b ? b->sheetName(b->activeSheet()) : QString();
}

static bool badAddress(xls::Error *error, const QString &address)
{
    return xls::failWith(error, ErrorCode::InvalidAddress, address);
}

CellValue WorkbookStore::cell(const QString &sheet, const QString &address, xls::Error *error) const
{
    int row, col;
    if (!xls::parseCellAddress(address, &row, &col)) {
        badAddress(error, address);
        return CellValue();
    }
    return cell(sheet, row + 1, col + 1, error);
}

CellValue WorkbookStore::cell(const QString &sheet, int row, int column, xls::Error *error) const
{
    const int i = sheetIndex(sheet, error);
    if (i < 0)
        return CellValue();
    if (row < 1 || row > xls::MaxRows || column < 1 || column > xls::MaxColumns) {
        badAddress(error, QStringLiteral("R%1C%2").arg(row).arg(column));
        return CellValue();
    }
    return m_host->activeWorkbook()->cell(i, row - 1, column - 1);
}

QString WorkbookStore::text(const QString &sheet, const QString &address, xls::Error *error) const
{
    return cell(sheet, address, error).toText();
}

bool WorkbookStore::setCell(const QString &sheet, const QString &address, const CellValue &value,
                            xls::Error *error)
{
    int row, col;
    if (!xls::parseCellAddress(address, &row, &col))
        return badAddress(error, address);
    return setCell(sheet, row + 1, col + 1, value, error);
}

bool WorkbookStore::setCell(const QString &sheet, int row, int column, const CellValue &value,
                            xls::Error *error)
{
    const int i = sheetIndex(sheet, error);
    if (i < 0)
        return false;
    if (row < 1 || row > xls::MaxRows || column < 1 || column > xls::MaxColumns)
        return badAddress(error, QStringLiteral("R%1C%2").arg(row).arg(column));
    return m_host->activeWorkbook()->setCell(i, row - 1, column - 1, value, error);
}

bool WorkbookStore::setText(const QString &sheet, const QString &address, const QString &text,
                            xls::Error *error)
{
    return setCell(sheet, address, CellValue::fromText(text), error);
}

bool WorkbookStore::setColumnsTextFormat(const QString &sheet, const QString &columns, xls::Error *error)
{
    const int i = sheetIndex(sheet, error);
    if (i < 0)
        return false;
    const QStringList parts = columns.split(QLatin1Char(':'));
    const int first = xls::parseColumnLetters(parts.value(0));
    const int last = parts.size() == 2 ? xls::parseColumnLetters(parts.value(1)) : first;
    if (parts.size() > 2 || first < 0 || last < first)
        return xls::failWith(error, ErrorCode::InvalidColumns, columns);
    for (int c = first; c <= last; ++c)
        m_host->activeWorkbook()->setColumnTextFormat(i, c);
    return true;
}

bool WorkbookStore::isColumnTextFormat(const QString &sheet, const QString &column) const
{
    const int i = sheetIndex(sheet, nullptr);
    const int c = xls::parseColumnLetters(column);
    return i >= 0 && c >= 0 && m_host->activeWorkbook()->isColumnTextFormat(i, c);
}

bool WorkbookStore::freezePanesAtRow(const QString &sheet, int row, xls::Error *error)
{
    const int i = sheetIndex(sheet, error);
    if (i < 0)
        return false;
    if (row < 2 || row > xls::MaxRows)
        return badAddress(error, QString::number(row));
    m_host->activeWorkbook()->freezeRows(i, row - 1);
    return true;
}

int WorkbookStore::frozenRows(const QString &sheet) const
{
    const int i = sheetIndex(sheet, nullptr);
    return i >= 0 ? m_host->activeWorkbook()->frozenRows(i) : 0;
}

void WorkbookStore::autoFitUsedColumns()
{
    xls::Workbook *b = m_host->activeWorkbook();
    if (!b)
        return;
    for (int i = 0; i < b->sheetCount(); ++i)
        b->autoFitUsedColumns(i);
}

int WorkbookStore::lastUsedRow(const QString &sheet) const
{
    const int i = sheetIndex(sheet, nullptr);
    return i >= 0 ? m_host->activeWorkbook()->lastUsedRow(i) + 1 : 0;
}

int WorkbookStore::lastUsedColumn(const QString &sheet) const
{
    const int i = sheetIndex(sheet, nullptr);
    return i >= 0 ? m_host->activeWorkbook()->lastUsedColumn(i) + 1 : 0;
}

QByteArray WorkbookStore::csv(const QString &sheet, xls::Error *error) const
{
    const int i = sheetIndex(sheet, error);
    return i >= 0 ? sheetToCsv(*m_host->activeWorkbook(), i) : QByteArray();
}

void WorkbookStore::setDisplayAlerts(bool on)
{
    m_host->setDisplayAlerts(on);
}

bool WorkbookStore::save(xls::Error *error)
{
    return m_host->save(error);
}

void WorkbookStore::close()
{
    m_host->close();
}

void WorkbookStore::quit()
{
    m_host->quit();
}

} // namespace gestione
