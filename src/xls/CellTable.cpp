// The cells of a sheet in row blocks: kept as read until a cell of the block changes.
#include "CellTable.h"

#include <algorithm>

namespace gestione::xls {

double rkToDouble(quint32 rk)
{
    double v;
    if (rk & 0x02) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 0x01) ? v / 100.0 : v;
}

quint32 CellTable::addRecords(QByteArrayView framed)
{
    recordSpans.push_back(RecordSpan{quint32(records.size()), quint32(framed.size())});
    records.append(framed.constData(), framed.size());
    return quint32(recordSpans.size() - 1);
}

CellView CellTable::view(quint16 row, const Cell &c) const
{
    CellView v;
    v.row = row;
    v.col = c.col;
    v.xf = c.xf;
    v.kind = c.kind;
    switch (c.kind) {
    case Cell::Rk:
        v.rk = c.rk;
        v.number = rkToDouble(c.rk);
        break;
    case Cell::Number:
        v.number = numbers[c.numberIndex];
        break;
    case Cell::LabelSst:
        v.stringIndex = c.stringIndex;
        break;
    case Cell::Records:
        v.records = recordsOf(c);
        break;
    case Cell::Blank:
        break;
    }
    return v;
}

size_t CellTable::blockFor(int row) const
{
    auto it = std::upper_bound(blocks.begin(), blocks.end(), row,
                               [](int r, const RowBlock &b) { return r < int(b.firstRow); });
    return it == blocks.begin() ? 0 : size_t(it - blocks.begin() - 1);
}

namespace {

// The row in rows sorted by index, made when there is none.
Row &rowIn(std::vector<Row> &rows, quint16 index)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), index,
                               [](const Row &r, quint16 i) { return r.index < i; });
    if (it == rows.end() || it->index != index) {
        Row r;
        r.index = index;
        it = rows.insert(it, std::move(r));
    }
    return *it;
}

// Where the cell of the column is, or would go, in cells sorted by column.
template<typename Cells>
auto cellAt(Cells &cells, int col)
{
    return std::lower_bound(cells.begin(), cells.end(), col, [](const Cell &x, int c) { return x.col < c; });
}

} // namespace

std::optional<CellView> CellTable::find(int row, int col) const
{
    if (blocks.empty())
        return std::nullopt;
    const RowBlock &b = blocks[blockFor(row)];
    if (row < b.firstRow || row > b.lastRow)
        return std::nullopt;
    std::optional<CellView> found;
    if (b.parsed) {
        auto r = std::lower_bound(b.rows.begin(), b.rows.end(), row,
                                  [](const Row &x, int i) { return x.index < i; });
        if (r == b.rows.end() || r->index != row)
            return std::nullopt;
        auto c = cellAt(r->cells, col);
        if (c != r->cells.end() && c->col == col)
            found = view(r->index, *c);
        return found;
    }
    decodeCells(rowRecords(b, row), [&](const CellView &v) {
        if (v.row == row && v.col == col)
            found = v;
    });
    return found;
}

QByteArrayView CellTable::rowRecords(const RowBlock &b, int row) const
{
    std::vector<RowStart> &starts = b.rowStarts;
    if (!b.rowsFound) {
        b.rowsFound = true;
        // The cells of a block kept as read come row after row, so a row's records run from its
        // first cell to the next row's.
        RecordWalk walk(b.stored);
        while (walk.next()) {
            if (!isCellRecord(walk.type()) || walk.firstPart().size() < 2)
                continue;
            const quint16 r = get16(walk.firstPart().constData());
            if (starts.empty() || starts.back().row != r)
                starts.push_back(RowStart{r, quint32(walk.start())});
        }
        starts.shrink_to_fit();
    }
    const auto it = std::lower_bound(starts.begin(), starts.end(), row,
                                     [](const RowStart &s, int r) { return s.row < r; });
    if (it == starts.end() || it->row != row)
        return QByteArrayView();
    const qsizetype end = it + 1 == starts.end() ? b.stored.size() : qsizetype((it + 1)->at);
    return b.stored.sliced(it->at, end - it->at);
}

void CellTable::parse(RowBlock &b)
{
    if (b.parsed)
        return;
    b.parsed = true;
    std::vector<RowStart>().swap(b.rowStarts);
    b.rowsFound = false;
    decodeCellRecords(
        b.stored,
        [&](quint16 index, const char *d) {
            Row &r = rowIn(b.rows, index);
            r.hasRecord = true;
            std::memcpy(r.record.data(), d, 16);
        },
        [&](const CellView &v) { addCell(b, v); });
}

// A cell decoded from a block's records, into its row: over an earlier one of the same column.
void CellTable::addCell(RowBlock &b, const CellView &v)
{
    Cell c;
    c.col = v.col;
    c.xf = v.xf;
    c.kind = v.kind;
    switch (v.kind) {
    case Cell::Rk:
        c.rk = v.rk;
        break;
    case Cell::Number:
        c.numberIndex = quint32(numbers.size());
        numbers.push_back(v.number);
        break;
    case Cell::LabelSst:
        c.stringIndex = v.stringIndex;
        break;
    case Cell::Records:
        c.recordsIndex = addRecords(v.records);
        if (isFormula(get16(v.records.constData()))) // saved under its own number
            set16(records.data() + recordSpans.back().offset, rt::Formula);
        break;
    case Cell::Blank:
        break;
    }
    std::vector<Cell> &cells = rowIn(b.rows, v.row).cells;
    auto it = cellAt(cells, c.col);
    if (it != cells.end() && it->col == c.col)
        *it = c;
    else
        cells.insert(it, c);
}

Row &CellTable::rowForWriting(quint16 index)
{
    if (blocks.empty()) {
        RowBlock b;
        b.firstRow = b.lastRow = index;
        b.parsed = true;
        blocks.push_back(std::move(b));
    }
    RowBlock &b = blocks[blockFor(index)];
    parse(b);
    b.changed = true;
    b.firstRow = std::min(b.firstRow, index);
    b.lastRow = std::max(b.lastRow, index);
    return rowIn(b.rows, index);
}

namespace {

struct Bounds
{
    int firstRow = -1;
    int lastRow = -1;
    int firstCol = -1;
    int lastCol = -1;
};

// Where a block's cells are: noted when it was read, or found in its rows.
Bounds cellBounds(const RowBlock &b)
{
    if (!b.parsed)
        return Bounds{b.firstCellRow, b.lastCellRow, b.firstCol, b.lastCol};
    Bounds x;
    for (const Row &r : b.rows) {
        if (r.cells.empty())
            continue;
        if (x.firstRow < 0) {
            x.firstRow = r.index;
            x.firstCol = r.cells.front().col;
        }
        x.lastRow = r.index;
        x.firstCol = std::min<int>(x.firstCol, r.cells.front().col);
        x.lastCol = std::max<int>(x.lastCol, r.cells.back().col);
    }
    return x;
}

} // namespace

int CellTable::firstUsedRow() const
{
    for (const RowBlock &b : blocks) {
        const int r = cellBounds(b).firstRow;
        if (r >= 0)
            return r;
    }
    return -1;
}

int CellTable::lastUsedRow() const
{
    for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
        const int r = cellBounds(*b).lastRow;
        if (r >= 0)
            return r;
    }
    return -1;
}

int CellTable::firstUsedColumn() const
{
    int first = -1;
    for (const RowBlock &b : blocks) {
        const int c = cellBounds(b).firstCol;
        if (c >= 0)
            first = first < 0 ? c : std::min(first, c);
    }
    return first;
}

int CellTable::lastUsedColumn() const
{
    int last = -1;
    for (const RowBlock &b : blocks)
        last = std::max(last, cellBounds(b).lastCol);
    return last;
}

int CellTable::firstRow() const
{
    return blocks.empty() ? -1 : blocks.front().firstRow;
}

int CellTable::lastRow() const
{
    return blocks.empty() ? -1 : blocks.back().lastRow;
}

// ---- reading

namespace {

// The least data a record of the table must hold.
qsizetype leastData(quint16 type)
{
    switch (type) {
    case rt::Row:
        return 16;
    case rt::Rk:
    case rt::LabelSst:
        return 10;
    case rt::Number:
        return 14;
    default:
        return 6; // row, column, format
    }
}

} // namespace

bool CellTableReader::add(quint16 type, QByteArrayView framed)
{
    RecordWalk record(framed);
    if (!record.next())
        return false;
    if (m_started && m_interrupted)
        m_sound = false; // the table's records on both sides of another one
    m_started = true;
    keepRun(framed);
    m_inFormula = isFormula(type) || (m_inFormula && followsFormula(type));
    if (type == rt::DbCell) {
        if (m_blockOpen)
            closeBlock(framed.constData() - m_blockStart);
        return true;
    }
    if (followsFormula(type))
        return true;
    const QByteArrayView data = record.firstPart();
    if (data.size() < leastData(type))
        return false;
    const quint16 row = get16(data.constData());
    if (!m_blockOpen)
        openBlock(row, framed.constData());
    m_block.firstRow = std::min(m_block.firstRow, row);
    m_block.lastRow = std::max(m_block.lastRow, row);
    return type == rt::Row || addCell(type, data);
}

// The table's records as runs of the stream: a run grows while they follow one another.
void CellTableReader::keepRun(QByteArrayView framed)
{
    if (!m_runs.empty() && m_runs.back().constData() + m_runs.back().size() == framed.constData())
        m_runs.back() = QByteArrayView(m_runs.back().constData(), m_runs.back().size() + framed.size());
    else
        m_runs.push_back(framed);
}

void CellTableReader::openBlock(int row, const char *at)
{
    m_blockOpen = true;
    m_blockStart = at;
    m_block = RowBlock{};
    m_block.firstRow = m_block.lastRow = quint16(row);
}

// A cell record, or a run of cells, of the open block: noted, and checked to be in order.
bool CellTableReader::addCell(quint16 type, QByteArrayView data)
{
    const char *d = data.constData();
    const int row = get16(d), col = get16(d + 2);
    const bool run = type == rt::MulRk || type == rt::MulBlank;
    const int count = run ? mulCellCount(type, data.size()) : 1;
    const int last = col + count - 1;
    if (count < 1 || last >= MaxColumns)
        return false;
    for (int i = 0; i < count; ++i)
        noteFormat(col + i, get16(d + 4 + i * mulEntrySize(type)));
    if (type == rt::LabelSst) {
        if (get32(d + 6) >= m_strings)
            return false;
        ++m_block.labels;
    }
    if (type == rt::Formula3 || type == rt::Formula4) {
        // Some writers stamp a BIFF8 formula with the number an older version gave the record; read
        // as a formula when its data are laid out as one, and saved under its own number.
        constexpr qsizetype Fixed = 22; // row, column, format, result, options, cache, size of the formula
        if (data.size() < Fixed || Fixed + get16(d + 20) > data.size())
            return false;
        m_rebuild = true;
    }
    if (row < m_lastRow || (row == m_lastRow && col <= m_lastCol))
        m_sound = false; // out of order, or a cell given twice
    m_lastRow = row;
    m_lastCol = last;
    if (m_block.firstCellRow < 0) {
        m_block.firstCellRow = row;
        m_block.firstCol = col;
    }
    m_block.lastCellRow = row;
    m_block.firstCol = std::min(m_block.firstCol, col);
    m_block.lastCol = std::max(m_block.lastCol, last);
    return true;
}

void CellTableReader::noteFormat(int col, quint16 xf)
{
    if (xf >= m_textXf.size() || !m_textXf[xf])
        m_block.notText[size_t(col) / 64] |= quint64(1) << (col % 64);
}

void CellTableReader::closeBlock(qsizetype dbCellAt)
{
    m_blockOpen = false;
    if (int(m_block.firstRow) <= m_lastBlockRow)
        m_sound = false; // blocks with rows in common
    m_lastBlockRow = m_block.lastRow;
    const char *runEnd = m_runs.back().constData() + m_runs.back().size();
    m_block.stored = QByteArrayView(m_blockStart, runEnd - m_blockStart);
    m_block.dbCellAt = m_rebuild ? -1 : dbCellAt;
    m_rebuild = false;
    m_table.blocks.push_back(std::move(m_block));
}

void CellTableReader::finish()
{
    if (m_blockOpen)
        closeBlock(-1); // no DBCELL after its cells
    if (!m_sound) {
        readWhole();
        return;
    }
    for (RowBlock &b : m_table.blocks) {
        if (b.dbCellAt < 0) {
            m_table.parse(b);
            b.changed = true;
        }
    }
}

// Reads the whole table into rows, as a block of its own; the rest is rebuilt from them.
void CellTableReader::readWhole()
{
    m_table.blocks.clear();
    QByteArray all;
    for (const QByteArrayView &run : m_runs)
        all.append(run.constData(), run.size());
    RowBlock b;
    b.stored = all;
    m_table.parse(b);
    b.stored = QByteArrayView();
    b.changed = true;
    if (b.rows.empty())
        return;
    b.firstRow = b.rows.front().index;
    b.lastRow = b.rows.back().index;
    m_table.blocks.push_back(std::move(b));
}

} // namespace gestione::xls
