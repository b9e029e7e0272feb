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

double CellTable::number(const Cell &c) const
{
    return c.kind == Cell::Rk ? rkToDouble(c.rk) : numbers[c.numberIndex];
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
    case Cell::Raw:
        v.records = rawRecords(c);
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

std::optional<CellView> CellTable::find(int row, int col) const
{
    if (blocks.empty())
        return std::nullopt;
    const RowBlock &b = blocks[blockFor(row)];
    if (row < b.firstRow || row > b.lastRow)
        return std::nullopt;
    if (b.parsed) {
        auto r = std::lower_bound(b.rows.begin(), b.rows.end(), row,
                                  [](const Row &x, int i) { return x.index < i; });
        if (r == b.rows.end() || r->index != row)
            return std::nullopt;
        auto c = std::lower_bound(r->cells.begin(), r->cells.end(), col,
                                  [](const Cell &x, int i) { return x.col < i; });
        if (c == r->cells.end() || c->col != col)
            return std::nullopt;
        return view(r->index, *c);
    }
    std::optional<CellView> found;
    decodeCellRecords(
        rowRecords(b, row), [](quint16, const char *) {},
        [&](const CellView &v) {
            if (v.row == row && v.col == col)
                found = v;
        });
    return found;
}

QByteArrayView CellTable::rowRecords(const RowBlock &b, int row) const
{
    std::vector<RowStart> &starts = b.rowStarts;
    const char *base = b.stored.constData();
    const qsizetype size = b.stored.size();
    if (!b.rowsFound) {
        b.rowsFound = true;
        // The cells of a block kept as read come row after row, so a row's records run from its
        // first cell to the next row's.
        qsizetype at = 0;
        while (size - at >= 4) {
            const quint16 type = get16(base + at);
            const qsizetype len = get16(base + at + 2);
            if (isCellRecord(type) && len >= 2 && size - at - 4 >= 2) {
                const quint16 r = get16(base + at + 4);
                if (starts.empty() || starts.back().row != r)
                    starts.push_back(RowStart{r, quint32(at)});
            }
            at += 4 + len;
        }
        starts.shrink_to_fit();
    }
    const auto it = std::lower_bound(starts.begin(), starts.end(), row,
                                     [](const RowStart &s, int r) { return s.row < r; });
    if (it == starts.end() || it->row != row)
        return QByteArrayView();
    const qsizetype end = it + 1 == starts.end() ? size : qsizetype((it + 1)->at);
    return b.stored.sliced(it->at, end - it->at);
}

void CellTable::parse(RowBlock &b)
{
    if (b.parsed)
        return;
    b.parsed = true;
    std::vector<RowStart>().swap(b.rowStarts);
    b.rowsFound = false;
    size_t hint = 0;
    // Rows come in order in a block kept as read; a table read whole may hold them in any order.
    auto rowAt = [&](quint16 index) -> Row & {
        if (hint < b.rows.size() && b.rows[hint].index == index)
            return b.rows[hint];
        if (hint + 1 < b.rows.size() && b.rows[hint + 1].index == index)
            return b.rows[++hint];
        auto it = std::lower_bound(b.rows.begin(), b.rows.end(), index,
                                   [](const Row &r, quint16 i) { return r.index < i; });
        if (it == b.rows.end() || it->index != index) {
            Row r;
            r.index = index;
            it = b.rows.insert(it, std::move(r));
        }
        hint = size_t(it - b.rows.begin());
        return *it;
    };
    decodeCellRecords(
        b.stored,
        [&](quint16 index, const char *d) {
            Row &r = rowAt(index);
            r.hasRecord = true;
            std::memcpy(r.record.data(), d, 16);
        },
        [&](const CellView &v) {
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
            case Cell::Raw:
                c.rawIndex = addRaw(v.records);
                if (get16(v.records.constData()) == rt::Formula3
                    || get16(v.records.constData()) == rt::Formula4)
                    set16(raw.data() + rawSpans.back().offset, rt::Formula);
                break;
            case Cell::Blank:
                break;
            }
            std::vector<Cell> &cells = rowAt(v.row).cells;
            if (cells.empty() || cells.back().col < c.col) {
                cells.push_back(c);
                return;
            }
            auto it = std::lower_bound(cells.begin(), cells.end(), c.col,
                                       [](const Cell &x, quint16 col) { return x.col < col; });
            if (it != cells.end() && it->col == c.col)
                *it = c;
            else
                cells.insert(it, c);
        });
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
    auto it = std::lower_bound(b.rows.begin(), b.rows.end(), index,
                               [](const Row &r, quint16 i) { return r.index < i; });
    if (it == b.rows.end() || it->index != index) {
        Row r;
        r.index = index;
        it = b.rows.insert(it, std::move(r));
    }
    return *it;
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

inline void CellTableReader::noteFormat(int col, quint16 xf)
{
    if (xf >= m_textXf.size() || !m_textXf[xf])
        m_block.notText[size_t(col) / 64] |= quint64(1) << (col % 64);
}

bool CellTableReader::add(quint16 type, QByteArrayView framed)
{
    if (framed.size() < 4)
        return false;
    const char *d = framed.constData() + 4;
    const qsizetype len = get16(framed.constData() + 2);
    if (m_started && m_interrupted)
        m_sound = false; // the table's records on both sides of another one
    m_started = true;
    if (m_runs.empty() || framed.constData() != m_runEnd)
        m_runs.push_back(framed);
    else
        m_runs.back() = QByteArrayView(m_runs.back().constData(), m_runs.back().size() + framed.size());
    m_runEnd = framed.constData() + framed.size();

    const bool follower = type == rt::ShrFmla || type == rt::Array || type == rt::Table || type == rt::String;
    const bool formula = type == rt::Formula || type == rt::Formula3 || type == rt::Formula4;
    m_inFormula = formula || (m_inFormula && follower);
    if (type == rt::DbCell) {
        if (m_blockOpen)
            closeBlock(framed.constData() - m_blockStart);
        return true;
    }
    if (follower)
        return true;

    qsizetype need = 6;
    switch (type) {
    case rt::Row:
        need = 16;
        break;
    case rt::Rk:
    case rt::LabelSst:
        need = 10;
        break;
    case rt::Number:
        need = 14;
        break;
    default:
        break;
    }
    if (len < need)
        return false;
    const int row = get16(d);
    if (!m_blockOpen) {
        m_blockOpen = true;
        m_blockStart = framed.constData();
        m_block = RowBlock{};
        m_block.firstRow = m_block.lastRow = quint16(row);
    }
    m_block.firstRow = std::min(m_block.firstRow, quint16(row));
    m_block.lastRow = std::max(m_block.lastRow, quint16(row));
    if (type == rt::Row)
        return true;

    const int col = get16(d + 2);
    int last = col;
    if (type == rt::MulRk || type == rt::MulBlank) {
        const int n = int((len - 6) / (type == rt::MulRk ? 6 : 2));
        if (n < 1 || col + n > MaxColumns)
            return false;
        last = col + n - 1;
    }
    if (col >= MaxColumns)
        return false;
    if (type == rt::MulRk || type == rt::MulBlank) {
        const int width = type == rt::MulRk ? 6 : 2;
        for (int c = col; c <= last; ++c)
            noteFormat(c, get16(d + 4 + (c - col) * width));
    } else {
        noteFormat(col, get16(d + 4));
    }
    if (type == rt::LabelSst) {
        if (get32(d + 6) >= m_strings)
            return false;
        ++m_block.labels;
    }
    if (type == rt::Formula3 || type == rt::Formula4) {
        // Some writers stamp a BIFF8 formula with the number an older version gave the record; read
        // as a formula when its data are laid out as one, and saved under its own number.
        constexpr qsizetype Fixed = 22; // row, column, format, result, options, cache, size of the formula
        if (len < Fixed || Fixed + get16(d + 20) > len)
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

void CellTableReader::closeBlock(qsizetype dbCellAt)
{
    m_blockOpen = false;
    if (int(m_block.firstRow) <= m_lastBlockRow)
        m_sound = false; // blocks with rows in common
    m_lastBlockRow = m_block.lastRow;
    m_block.stored = QByteArrayView(m_blockStart, m_runEnd - m_blockStart);
    m_block.dbCellAt = m_rebuild ? -1 : dbCellAt;
    m_rebuild = false;
    m_table.blocks.push_back(std::move(m_block));
}

void CellTableReader::finish()
{
    if (m_blockOpen)
        closeBlock(-1); // no DBCELL after its cells
    if (!m_sound) {
        // Read the whole table into rows, as a block of its own; the rest is rebuilt from them.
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
        return;
    }
    for (RowBlock &b : m_table.blocks) {
        if (b.dbCellAt < 0) {
            m_table.parse(b);
            b.changed = true;
        }
    }
}

} // namespace gestione::xls
