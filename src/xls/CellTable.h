#pragma once

#include "BiffRecords.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace gestione::xls {

// One cell, kept small (12 bytes): a workbook may hold a million of them.
struct Cell
{
    enum Kind : quint8 {
        Blank,    // the format only
        Rk,       // rk
        LabelSst, // stringIndex
        Number,   // numberIndex
        Raw,      // rawIndex: FORMULA with the records that follow it, BOOLERR, LABEL, RSTRING
    };
    quint16 col = 0;
    quint16 xf = 0;
    Kind kind = Blank;
    // What the kind keeps; the kind says which one is meant.
    union
    {
        quint32 rk = 0;      // the value in the RK form
        quint32 stringIndex; // into the shared strings
        quint32 numberIndex; // into CellTable::numbers
        quint32 rawIndex;    // into CellTable::rawSpans: whole records, headers included, in CellTable::raw
    };
};

// Where a Raw cell's records are in CellTable::raw.
struct RawSpan
{
    quint32 offset = 0;
    quint32 length = 0;
};

struct Row
{
    quint16 index = 0;
    bool hasRecord = false;
    std::array<char, 16> record{}; // the ROW record data as read
    std::vector<Cell> cells;       // sorted by column
};

// A cell wherever it is kept, in a row block as read or in the rows of one that changed: what the
// walks over a sheet and the look-ups see.
struct CellView
{
    quint16 row = 0;
    quint16 col = 0;
    quint16 xf = 0;
    Cell::Kind kind = Cell::Blank;
    quint32 stringIndex = 0; // LabelSst
    quint32 rk = 0;          // Rk, as stored
    double number = 0;       // Rk, Number
    QByteArrayView records;  // Raw: its records, framed
};

double rkToDouble(quint32 rk);

// Where a row's cells begin in the records of a block kept as read.
struct RowStart
{
    quint16 row = 0;
    quint32 at = 0;
};

// Rows as Excel stores them: up to 32 ROW records, their cells, a DBCELL. A block that nothing
// changed is written back as it was read; one that changed is read into rows and rebuilt.
struct RowBlock
{
    QByteArrayView stored;  // ROW and cell records and the DBCELL, framed, in the workbook's stream
    qsizetype dbCellAt = 0; // where the DBCELL is in stored; -1 for a block that cannot stay as read
    quint16 firstRow = 0;   // the rows it holds, by ROW records or cells
    quint16 lastRow = 0;
    bool parsed = false;  // rows holds its cells
    bool changed = false; // rebuilt at save
    std::vector<Row> rows;
    // The cells of the stored records, noted as they were read.
    int firstCellRow = -1;
    int lastCellRow = -1;
    int firstCol = -1;
    int lastCol = -1;
    quint32 labels = 0; // LABELSST records
    // The columns with a cell whose format is not the text format "@", one bit each.
    std::array<quint64, 4> notText{};
    bool hasNotText(int col) const { return (notText[size_t(col) / 64] >> (col % 64)) & 1; }
    // The rows with cells in stored, in order: made on the first look-up into the block, so that a
    // look-up reads one row's records rather than the block's; let go when the block is parsed.
    mutable std::vector<RowStart> rowStarts;
    mutable bool rowsFound = false;
};

// A record that holds cells of a row: one, or a run of them (MULRK, MULBLANK).
inline bool isCellRecord(quint16 type)
{
    switch (type) {
    case rt::Blank:
    case rt::Rk:
    case rt::Number:
    case rt::LabelSst:
    case rt::MulRk:
    case rt::MulBlank:
    case rt::Formula:
    case rt::Formula3:
    case rt::Formula4:
    case rt::Label:
    case rt::RString:
    case rt::BoolErr:
        return true;
    default:
        return false;
    }
}

// Calls onRow(index, data) for every ROW record and onCell(view) for every cell of framed cell-table
// records, in their order; DBCELL and INDEX are passed over. The records were checked when read.
template<typename R, typename C>
void decodeCellRecords(QByteArrayView records, R &&onRow, C &&onCell)
{
    const char *p = records.constData();
    const char *end = p + records.size();
    // The end of the record at q with the CONTINUE records its data go on in.
    auto endOf = [end](const char *q) {
        q = std::min(end, q + 4 + get16(q + 2));
        while (end - q >= 4 && get16(q) == rt::Continue)
            q = std::min(end, q + 4 + get16(q + 2));
        return q;
    };
    while (end - p >= 4) {
        // the records a little ahead, asked of the memory before they are needed: a walk over a
        // whole sheet reads megabytes of them
        if (end - p > 1024)
            __builtin_prefetch(p + 1024);
        const quint16 type = get16(p);
        const qsizetype len = std::min<qsizetype>(get16(p + 2), end - p - 4);
        const char *d = p + 4;
        const char *next = endOf(p);
        CellView v;
        if (len >= 6) {
            v.row = get16(d);
            v.col = get16(d + 2);
            v.xf = get16(d + 4);
        }
        switch (type) {
        case rt::Row:
            if (len >= 16)
                onRow(get16(d), d);
            break;
        case rt::Blank:
            onCell(v);
            break;
        case rt::Rk:
            v.kind = Cell::Rk;
            v.rk = get32(d + 6);
            v.number = rkToDouble(v.rk);
            onCell(v);
            break;
        case rt::Number: {
            v.kind = Cell::Number;
            std::memcpy(&v.number, d + 6, 8);
            onCell(v);
            break;
        }
        case rt::LabelSst:
            v.kind = Cell::LabelSst;
            v.stringIndex = get32(d + 6);
            onCell(v);
            break;
        case rt::MulRk:
        case rt::MulBlank: {
            const bool rk = type == rt::MulRk;
            const int width = rk ? 6 : 2;
            const int n = int((len - 6) / width);
            const quint16 first = v.col;
            for (int i = 0; i < n; ++i) {
                const char *e = d + 4 + i * width;
                v.col = quint16(first + i);
                v.xf = get16(e);
                if (rk) {
                    v.kind = Cell::Rk;
                    v.rk = get32(e + 2);
                    v.number = rkToDouble(v.rk);
                }
                onCell(v);
            }
            break;
        }
        case rt::Formula:
        case rt::Formula3:
        case rt::Formula4:
        case rt::Label:
        case rt::RString:
        case rt::BoolErr:
            // a formula brings the records that belong to it
            while ((type == rt::Formula || type == rt::Formula3 || type == rt::Formula4) && end - next >= 4) {
                const quint16 t = get16(next);
                if (t != rt::ShrFmla && t != rt::Array && t != rt::Table && t != rt::String)
                    break;
                next = endOf(next);
            }
            v.kind = Cell::Raw;
            v.records = QByteArrayView(p, next - p);
            onCell(v);
            break;
        default:
            break;
        }
        p = next;
    }
}

// The cells of a worksheet: row blocks sorted by row, without rows in common.
class CellTable
{
public:
    std::vector<RowBlock> blocks;
    QByteArray raw; // bytes of Raw cells of the rows read or made
    std::vector<RawSpan> rawSpans;
    std::vector<double> numbers; // values of Number cells

    // The value of an Rk or Number cell.
    double number(const Cell &c) const;
    QByteArrayView rawRecords(const Cell &c) const
    {
        const RawSpan &r = rawSpans[c.rawIndex];
        return QByteArrayView(raw.constData() + r.offset, r.length);
    }
    // Keeps the records of a new Raw cell.
    quint32 addRaw(QByteArrayView records)
    {
        rawSpans.push_back(RawSpan{quint32(raw.size()), quint32(records.size())});
        raw.append(records.constData(), records.size());
        return quint32(rawSpans.size() - 1);
    }
    CellView view(quint16 row, const Cell &c) const;

    std::optional<CellView> find(int row, int col) const;
    // The records of a block kept as read that hold the row's cells; empty when it has none.
    QByteArrayView rowRecords(const RowBlock &b, int row) const;
    // Calls f(view) for every cell, row by row and columns in order.
    template<typename F>
    void forEach(F &&f) const
    {
        for (const RowBlock &b : blocks)
            forEachIn(b, f);
    }
    // The same for the blocks that start in [fromRow, toRow): a part of the walk, cut where a block
    // starts (see middleBlockRow).
    template<typename F>
    void forEachInRows(int fromRow, int toRow, F &&f) const
    {
        for (const RowBlock &b : blocks) {
            if (b.firstRow >= fromRow && b.firstRow < toRow)
                forEachIn(b, f);
        }
    }
    // The first row of the block in the middle, where a walk can be cut in two halves; -1 with fewer
    // than two blocks.
    int middleBlockRow() const { return blocks.size() < 2 ? -1 : blocks[blocks.size() / 2].firstRow; }
    template<typename F>
    void forEachIn(const RowBlock &b, F &&f) const
    {
        if (!b.parsed) {
            decodeCellRecords(
                b.stored, [](quint16, const char *) {}, f);
            return;
        }
        for (const Row &r : b.rows) {
            for (const Cell &c : r.cells)
                f(view(r.index, c));
        }
    }

    // Reads a block's records into rows, once.
    void parse(RowBlock &b);
    // The row, made when there is none, in a block that is then rebuilt at save.
    Row &rowForWriting(quint16 index);
    // The block that holds the row, or would: the last one starting at or before it, else the first.
    size_t blockFor(int row) const;

    // -1 when there are no cells.
    int firstUsedRow() const;
    int lastUsedRow() const;
    int firstUsedColumn() const;
    int lastUsedColumn() const;
    bool isEmpty() const { return blocks.empty(); }
    // The first and last row of ROW records and cells, -1 when there are none.
    int firstRow() const;
    int lastRow() const;
};

// Gathers a sheet's cell table as the reader meets its records: blocks that are sound are kept as
// read; a table out of order, broken by other records or cut short is read into rows instead, and
// rebuilt at save.
class CellTableReader
{
public:
    // textXf tells, by XF index, which formats are the text format "@".
    CellTableReader(CellTable &table, quint32 strings, const std::vector<bool> &textXf)
        : m_table(table)
        , m_strings(strings)
        , m_textXf(textXf.begin(), textXf.end())
    { }

    // True for the records that belong to a cell table; the records that follow a formula only
    // right after it.
    bool belongs(quint16 type) const;
    // A record of the table, framed as it lies in the stream; false when it is not sound.
    bool add(quint16 type, QByteArrayView framed);
    // Another record came after the table had begun.
    void interrupt() { m_interrupted = m_started; }
    void finish();

private:
    void closeBlock(qsizetype dbCellAt);

    void noteFormat(int col, quint16 xf);

    CellTable &m_table;
    quint32 m_strings;
    std::vector<char> m_textXf; // looked up for every cell: bytes rather than bits
    bool m_started = false;
    bool m_interrupted = false;
    bool m_sound = true;
    bool m_inFormula = false;
    bool m_rebuild = false; // the open block must be rebuilt
    const char *m_blockStart = nullptr;
    const char *m_runEnd = nullptr;
    std::vector<QByteArrayView> m_runs; // the table's records, in pieces where others came between
    RowBlock m_block;
    bool m_blockOpen = false;
    int m_lastRow = -1; // of the last cell
    int m_lastCol = -1;
    int m_lastBlockRow = -1;
};

inline bool CellTableReader::belongs(quint16 type) const
{
    if (type == rt::Row || type == rt::DbCell || isCellRecord(type))
        return true;
    switch (type) {
    case rt::ShrFmla:
    case rt::Array:
    case rt::Table:
    case rt::String:
        return m_inFormula;
    default:
        return false;
    }
}

} // namespace gestione::xls
