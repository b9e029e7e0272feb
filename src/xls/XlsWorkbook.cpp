// Sheets and cells of the workbook: look-up, reading and writing, the used area.
#include "XlsWorkbook.h"

#include "BiffRecords.h"
#include "RecordWalk.h"
#include "RecordWriter.h"

#include <cmath>
#include <cstring>

namespace gestione::xls {
namespace {

// The error values of BOOLERR and FORMULA records and their names.
struct ErrorValue
{
    quint8 code;
    const char *name;
};
constexpr ErrorValue ErrorValues[] = {{0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"}, {0x17, "#REF!"},
                                      {0x1D, "#NAME?"}, {0x24, "#NUM!"},   {0x2A, "#N/A"}};

QString errorName(quint8 code)
{
    for (const ErrorValue &e : ErrorValues) {
        if (e.code == code)
            return QLatin1String(e.name);
    }
    return QStringLiteral("#N/A");
}

quint8 errorCode(const QString &name)
{
    for (const ErrorValue &e : ErrorValues) {
        if (name == QLatin1String(e.name))
            return e.code;
    }
    return 0x2A; // #N/A
}

} // namespace

QString Workbook::sheetName(int index) const
{
    return index >= 0 && index < sheetCount() ? m_sheets[size_t(index)].name : QString();
}

int Workbook::sheetIndex(const QString &name) const
{
    for (int i = 0; i < sheetCount(); ++i) {
        if (m_sheets[size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool Workbook::isWorksheet(int index) const
{
    return index >= 0 && index < sheetCount() && m_sheets[size_t(index)].hasCells;
}

CellValue Workbook::valueOfRecords(QByteArrayView records)
{
    // A long text goes on in CONTINUE records: each record comes with them, part by part.
    RecordWalk walk(records);
    if (!walk.next())
        return CellValue();
    const quint16 type = walk.type();
    const std::vector<QByteArrayView> parts = walk.parts();
    const char *d = parts[0].constData();
    const qsizetype len = parts[0].size();
    if (type == rt::BoolErr && len >= 8)
        return d[7] ? CellValue::fromError(errorName(quint8(d[6]))) : CellValue::fromBool(d[6] != 0);
    if ((type == rt::Label || type == rt::RString) && len >= 8)
        return CellValue::fromText(continuedString(parts, 6));
    if (!isFormula(type) || len < 14)
        return CellValue();
    const char *result = d + 6;
    if (get16(result + 6) != FormulaNotNumber) {
        double x;
        std::memcpy(&x, result, 8);
        return CellValue::fromNumber(x);
    }
    switch (quint8(result[0])) {
    case 1:
        return CellValue::fromBool(result[2] != 0);
    case 2:
        return CellValue::fromError(errorName(quint8(result[2])));
    case 0:
        // the text is in the STRING record among those that follow the formula
        while (walk.next()) {
            if (walk.type() == rt::String)
                return CellValue::fromText(continuedString(walk.parts(), 0));
        }
        return CellValue::fromText(QString());
    case 3:
        return CellValue::fromText(QString());
    default:
        return CellValue();
    }
}

CellValue Workbook::cellValue(const CellView &c) const
{
    switch (c.kind) {
    case Cell::Blank:
        return CellValue();
    case Cell::Rk:
    case Cell::Number:
        return CellValue::fromNumber(c.number);
    case Cell::LabelSst:
        return CellValue::fromText(m_strings.text(c.stringIndex));
    case Cell::Records:
        return valueOfRecords(c.records);
    }
    return CellValue();
}

CellValue Workbook::cell(int sheet, int row, int col) const
{
    if (!isWorksheet(sheet))
        return CellValue();
    const std::optional<CellView> c = m_sheets[size_t(sheet)].cells.find(row, col);
    return c ? cellValue(*c) : CellValue();
}

quint16 Workbook::xfForNewCell(const Sheet &s, int col) const
{
    return s.columns[size_t(col)].present ? s.columns[size_t(col)].xf : xf::DefaultCell;
}

namespace {

// A BOOLERR record: a truth value or an error's code, then whether it is an error.
QByteArray boolErrRecord(int row, int col, quint16 xf, const CellValue &value)
{
    QByteArray d = u16s({row, col, xf});
    const bool isError = value.type == CellValue::Type::Error;
    d.append(char(isError ? errorCode(value.text) : quint8(value.number != 0)));
    d.append(char(isError));
    QByteArray record;
    RecordWriter(record).write(rt::BoolErr, d);
    return record;
}

// Whole numbers that fit 30 bits go into the compact RK form, as Excel writes them.
bool fitsRk(double v)
{
    return v == std::trunc(v) && v >= -(1 << 29) && v < (1 << 29) && !(v == 0 && std::signbit(v));
}

} // namespace

bool Workbook::setCell(int sheet, int row, int col, const CellValue &value, Error *error)
{
    if (!isWorksheet(sheet))
        return failWith(error, ErrorCode::NoSuchSheet, sheetName(sheet));
    if (row < 0 || row >= MaxRows || col < 0 || col >= MaxColumns)
        return failWith(error, ErrorCode::InvalidAddress, QStringLiteral("R%1C%2").arg(row + 1).arg(col + 1));
    Sheet &s = m_sheets[size_t(sheet)];
    // The same value again (the headings written at every start) leaves the row block as it was read.
    const std::optional<CellView> old = s.cells.find(row, col);
    if (old && old->kind != Cell::Records && cellValue(*old) == value)
        return true;
    Row &r = s.cells.rowForWriting(quint16(row));
    auto it = std::lower_bound(r.cells.begin(), r.cells.end(), col,
                               [](const Cell &x, int i) { return x.col < i; });
    const bool exists = it != r.cells.end() && it->col == col;
    if (!exists && value.isEmpty())
        return true;
    if (value.type == CellValue::Type::Text && value.text.size() > MaxCellText)
        return failWith(error, ErrorCode::ValueTooLong);
    Cell c;
    c.col = quint16(col);
    c.xf = exists ? it->xf : xfForNewCell(s, col);
    keepValue(s.cells, row, c, value);
    if (exists)
        *it = c;
    else
        r.cells.insert(it, c);
    return true;
}

// The value into the cell, in the form of its kind.
void Workbook::keepValue(CellTable &t, int row, Cell &c, const CellValue &value)
{
    switch (value.type) {
    case CellValue::Type::Empty:
        c.kind = Cell::Blank; // the cell keeps its format, as clearing its contents does
        break;
    case CellValue::Type::Text:
        c.kind = Cell::LabelSst;
        c.stringIndex = m_strings.add(value.text);
        break;
    case CellValue::Type::Number:
        if (fitsRk(value.number)) {
            c.kind = Cell::Rk;
            c.rk = (quint32(qint32(value.number)) << 2) | 0x02; // the integer flag
        } else {
            c.kind = Cell::Number;
            c.numberIndex = quint32(t.numbers.size());
            t.numbers.push_back(value.number);
        }
        break;
    case CellValue::Type::Boolean:
    case CellValue::Type::Error:
        c.kind = Cell::Records;
        c.recordsIndex = t.addRecords(boolErrRecord(row, c.col, c.xf, value));
        break;
    }
}

int Workbook::lastUsedRow(int sheet) const
{
    return isWorksheet(sheet) ? m_sheets[size_t(sheet)].cells.lastUsedRow() : -1;
}

int Workbook::lastUsedColumn(int sheet) const
{
    return isWorksheet(sheet) ? m_sheets[size_t(sheet)].cells.lastUsedColumn() : -1;
}

} // namespace gestione::xls
