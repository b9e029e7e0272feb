// Sheets and cells of the workbook: look-up, reading and writing, the used area.
#include "XlsWorkbook.h"

#include "BiffRecords.h"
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

CellValue Workbook::rawCellValue(QByteArrayView records)
{
    const char *p = records.constData();
    const char *end = p + records.size();
    const quint16 type = get16(p);
    // A long text goes on in CONTINUE records: each record comes with them, part by part.
    const std::vector<QByteArrayView> parts = recordParts(p, end);
    if (parts.empty())
        return CellValue();
    const char *d = parts[0].constData();
    const qsizetype len = parts[0].size();
    if (type == rt::BoolErr && len >= 8)
        return d[7] ? CellValue::fromError(errorName(quint8(d[6]))) : CellValue::fromBool(d[6] != 0);
    if ((type == rt::Label || type == rt::RString) && len >= 8)
        return CellValue::fromText(continuedString(parts, 6));
    if (type == rt::Formula && len >= 14) {
        const char *v = d + 6;
        if (get16(v + 6) != FormulaNotNumber) {
            double x;
            std::memcpy(&x, v, 8);
            return CellValue::fromNumber(x);
        }
        switch (quint8(v[0])) {
        case 1:
            return CellValue::fromBool(v[2] != 0);
        case 2:
            return CellValue::fromError(errorName(quint8(v[2])));
        case 3:
            return CellValue::fromText(QString());
        case 0:
            // the result string is in the STRING record among the followers
            while (end - p >= 4) {
                const quint16 follower = get16(p);
                const std::vector<QByteArrayView> string = recordParts(p, end);
                if (string.empty())
                    break;
                if (follower == rt::String)
                    return CellValue::fromText(continuedString(string, 0));
            }
            return CellValue::fromText(QString());
        default:
            break;
        }
    }
    return CellValue();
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
    case Cell::Raw:
        return rawCellValue(c.records);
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

bool Workbook::setCell(int sheet, int row, int col, const CellValue &value, Error *error)
{
    if (!isWorksheet(sheet))
        return failWith(error, ErrorCode::NoSuchSheet, sheetName(sheet));
    if (row < 0 || row >= MaxRows || col < 0 || col >= MaxColumns)
        return failWith(error, ErrorCode::InvalidAddress, QStringLiteral("R%1C%2").arg(row + 1).arg(col + 1));
    Sheet &s = m_sheets[size_t(sheet)];
    // The same value again (the headings written at every start) leaves the row block as it was read.
    const std::optional<CellView> old = s.cells.find(row, col);
    if (old && old->kind != Cell::Raw && cellValue(*old) == value)
        return true;
    Row &r = s.cells.rowForWriting(quint16(row));
    auto it = std::lower_bound(r.cells.begin(), r.cells.end(), col,
                               [](const Cell &x, int i) { return x.col < i; });
    const bool exists = it != r.cells.end() && it->col == col;
    Cell c;
    c.col = quint16(col);
    c.xf = exists ? it->xf : xfForNewCell(s, col);

    switch (value.type) {
    case CellValue::Type::Empty:
        if (!exists)
            return true;
        c.kind = Cell::Blank; // the cell keeps its format, as clearing its contents does
        break;
    case CellValue::Type::Text:
        if (value.text.size() > MaxCellText)
            return failWith(error, ErrorCode::ValueTooLong);
        c.kind = Cell::LabelSst;
        c.stringIndex = m_strings.add(value.text);
        break;
    case CellValue::Type::Number: {
        // Whole numbers that fit 30 bits go into the compact RK form, as Excel writes them.
        if (value.number == std::trunc(value.number) && value.number >= -(1 << 29) && value.number < (1 << 29)
            && !(value.number == 0 && std::signbit(value.number))) {
            c.kind = Cell::Rk;
            c.rk = (quint32(qint32(value.number)) << 2) | 0x02;
            break;
        }
        c.kind = Cell::Number;
        c.numberIndex = quint32(s.cells.numbers.size());
        s.cells.numbers.push_back(value.number);
        break;
    }
    case CellValue::Type::Boolean:
    case CellValue::Type::Error: {
        QByteArray d;
        append16(d, quint16(row));
        append16(d, quint16(col));
        append16(d, c.xf);
        if (value.type == CellValue::Type::Boolean) {
            d.append(char(value.number != 0 ? 1 : 0));
            d.append(char(0));
        } else {
            const quint8 code = errorCode(value.text);
            d.append(char(code));
            d.append(char(1));
        }
        c.kind = Cell::Raw;
        QByteArray record;
        RecordWriter(record).write(rt::BoolErr, d);
        c.rawIndex = s.cells.addRaw(record);
        break;
    }
    }
    if (exists)
        *it = c;
    else
        r.cells.insert(it, c);
    return true;
}

int Workbook::rowToSplitWalk(int sheet, int minRows) const
{
    if (!isWorksheet(sheet) || lastUsedRow(sheet) + 1 < minRows)
        return -1;
    formats();
    return m_sheets[size_t(sheet)].cells.middleBlockRow();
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
