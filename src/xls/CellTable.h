#pragma once

#include "BiffRecords.h"
#include "RecordWalk.h"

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
        Records,  // recordsIndex: kept as its records (FORMULA with those that follow it, BOOLERR, LABEL,
                  // RSTRING)
    };
    quint16 col = 0;
    quint16 xf = 0;
    Kind kind = Blank;
    // What the kind keeps; the kind says which one is meant.
    union
    {
        quint32 rk = 0;       // the value in the RK form
        quint32 stringIndex;  // into the shared strings
        quint32 numberIndex;  // into CellTable::numbers
        quint32 recordsIndex; // into CellTable::recordSpans
    };
};

// Where a Records cell's records are in CellTable::records.
struct RecordSpan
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
    QByteArrayView records;  // Records: its records, framed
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

// FORMULA, under its own number or those older versions gave it (found in some BIFF8 files).
inline bool isFormula(int type)
{
    return type == rt::Formula || type == rt::Formula3 || type == rt::Formula4;
}

// The records that belong to the formula before them: its shared formula, array formula, data
// table and string result.
inline bool followsFormula(int type)
{
    return type == rt::ShrFmla || type == rt::Array || type == rt::Table || type == rt::String;
}

// A cell record whose cells are held as values: BLANK, RK, NUMBER, LABELSST, MULRK, MULBLANK.
inline bool holdsValues(quint16 type)
{
    switch (type) {
    case rt::Blank:
    case rt::Rk:
    case rt::Number:
    case rt::LabelSst:
    case rt::MulRk:
    case rt::MulBlank:
        return true;
    default:
        return false;
    }
}

// A cell record whose cell is kept as its records: LABEL, RSTRING, BOOLERR, a formula.
inline bool keptAsRecords(quint16 type)
{
    return type == rt::Label || type == rt::RString || type == rt::BoolErr || isFormula(type);
}

// A record that holds cells of a row: one, or a run of them (MULRK, MULBLANK).
inline bool isCellRecord(quint16 type)
{
    return holdsValues(type) || keptAsRecords(type);
}

// MULRK and MULBLANK: the row and first column, an entry for each cell (its format, and for MULRK
// its RK value), then the last column.
inline qsizetype mulEntrySize(quint16 type)
{
    return type == rt::MulRk ? 6 : 2;
}
inline int mulCellCount(quint16 type, qsizetype dataSize)
{
    return int((dataSize - 6) / mulEntrySize(type));
}

// The cells of one record that holds values, v holding its row, column and format, handed to
// onCell one by one.
template<typename C>
void decodeValues(quint16 type, QByteArrayView data, CellView v, C &&onCell)
{
    const char *d = data.constData();
    switch (type) {
    case rt::Rk:
        v.kind = Cell::Rk;
        v.rk = get32(d + 6);
        v.number = rkToDouble(v.rk);
        break;
    case rt::Number:
        v.kind = Cell::Number;
        std::memcpy(&v.number, d + 6, 8);
        break;
    case rt::LabelSst:
        v.kind = Cell::LabelSst;
        v.stringIndex = get32(d + 6);
        break;
    case rt::MulRk:
    case rt::MulBlank: {
        const int n = mulCellCount(type, data.size());
        const quint16 first = v.col;
        for (int i = 0; i < n; ++i) {
            const char *entry = d + 4 + i * mulEntrySize(type);
            v.col = quint16(first + i);
            v.xf = get16(entry);
            if (type == rt::MulRk) {
                v.kind = Cell::Rk;
                v.rk = get32(entry + 2);
                v.number = rkToDouble(v.rk);
            }
            onCell(v);
        }
        return;
    }
    default:
        break;
    }
    onCell(v);
}

// Calls onRow(index, data) for every ROW record and onCell(view) for every cell of framed
// cell-table records, in their order; DBCELL and INDEX are passed over. The records were checked
// when read. A template, as a walk over a whole sheet calls them a million times.
template<typename R, typename C>
void decodeCellRecords(QByteArrayView records, R &&onRow, C &&onCell)
{
    RecordWalk walk(records);
    while (walk.next()) {
        const quint16 type = walk.type();
        const QByteArrayView data = walk.firstPart();
        const char *d = data.constData();
        if (type == rt::Row && data.size() >= 16)
            onRow(get16(d), d);
        if (!isCellRecord(type))
            continue;
        CellView v;
        if (data.size() >= 6) {
            v.row = get16(d);
            v.col = get16(d + 2);
            v.xf = get16(d + 4);
        }
        if (holdsValues(type)) {
            decodeValues(type, data, v, onCell);
            continue;
        }
        // kept as its records: a formula with those that follow it
        const qsizetype start = walk.start();
        if (isFormula(type)) {
            while (followsFormula(walk.peekType()))
                walk.next();
        }
        v.kind = Cell::Records;
        v.records = records.sliced(start, walk.pos() - start);
        onCell(v);
    }
}

// The same without the ROW records.
template<typename C>
void decodeCells(QByteArrayView records, C &&onCell)
{
    decodeCellRecords(
        records, [](quint16, const char *) {}, onCell);
}

// The cells of a worksheet: row blocks sorted by row, without rows in common.
class CellTable
{
public:
    std::vector<RowBlock> blocks;
    QByteArray records; // the records of the Records cells of the rows read or made
    std::vector<RecordSpan> recordSpans;
    std::vector<double> numbers; // values of Number cells

    QByteArrayView recordsOf(const Cell &c) const
    {
        const RecordSpan &r = recordSpans[c.recordsIndex];
        return QByteArrayView(records.constData() + r.offset, r.length);
    }
    // Keeps the records of a new Records cell; returns its recordsIndex.
    quint32 addRecords(QByteArrayView framed);

    std::optional<CellView> find(int row, int col) const;
    // Calls f(view) for every cell, row by row and columns in order.
    template<typename F>
    void forEach(F &&f) const
    {
        for (const RowBlock &b : blocks) {
            if (!b.parsed) {
                decodeCells(b.stored, f);
                continue;
            }
            for (const Row &r : b.rows) {
                for (const Cell &c : r.cells)
                    f(view(r.index, c));
            }
        }
    }

    // Reads a block's records into rows, once.
    void parse(RowBlock &b);
    // The row, made when there is none, in a block that is then rebuilt at save.
    Row &rowForWriting(quint16 index);

    // -1 when there are no cells.
    int firstUsedRow() const;
    int lastUsedRow() const;
    int firstUsedColumn() const;
    int lastUsedColumn() const;
    // The first and last row of ROW records and cells, -1 when there are none.
    int firstRow() const;
    int lastRow() const;

private:
    CellView view(quint16 row, const Cell &c) const;
    // The block that holds the row, or would: the last one starting at or before it, else the first.
    size_t blockFor(int row) const;
    // The records of a block kept as read that hold the row's cells; empty when it has none.
    QByteArrayView rowRecords(const RowBlock &b, int row) const;
    void addCell(RowBlock &b, const CellView &v);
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
    bool belongs(quint16 type) const
    {
        return type == rt::Row || type == rt::DbCell || isCellRecord(type)
            || (m_inFormula && followsFormula(type));
    }
    // A record of the table, framed as it lies in the stream; false when it is not sound.
    bool add(quint16 type, QByteArrayView framed);
    // Another record came after the table had begun.
    void interrupt() { m_interrupted = m_started; }
    void finish();

private:
    void keepRun(QByteArrayView framed);
    void openBlock(int row, const char *at);
    bool addCell(quint16 type, QByteArrayView data);
    void noteFormat(int col, quint16 xf);
    void closeBlock(qsizetype dbCellAt);
    void readWhole();

    CellTable &m_table;
    quint32 m_strings;
    std::vector<char> m_textXf; // looked up for every cell: bytes rather than bits
    bool m_started = false;
    bool m_interrupted = false;
    bool m_sound = true;
    bool m_inFormula = false;
    bool m_rebuild = false; // the open block must be rebuilt
    const char *m_blockStart = nullptr;
    std::vector<QByteArrayView> m_runs; // the table's records, in runs where others came between
    RowBlock m_block;
    bool m_blockOpen = false;
    int m_lastRow = -1; // of the last cell
    int m_lastCol = -1;
    int m_lastBlockRow = -1;
};

} // namespace gestione::xls
