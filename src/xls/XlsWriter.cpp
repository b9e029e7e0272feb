// Writing the Workbook model back: records in their order, one writeXxx per record the engine
// rebuilds, the others as they were read; each record encrypted as it is written.
#include "BiffCrypto.h"
#include "BiffRecords.h"
#include "RecordWriter.h"
#include "XlsWorkbook.h"

#include <QBuffer>

#include <array>
#include <cstring>
#include <optional>

namespace gestione::xls {
namespace {

// The shared strings as they will be numbered: those the file came with keep their numbers, for
// the row blocks written back as they were read point at them; strings added since are kept when a
// cell uses them, numbered after the others.
struct SstLayout
{
    std::vector<quint32> remap; // old index -> new index, SharedStrings::Unused when dropped
    quint32 total = 0;          // references from cells
};

SstLayout layoutSst(const std::vector<Sheet> &sheets, const SharedStrings &strings)
{
    SstLayout l;
    const quint32 kept = strings.readCount();
    l.remap.assign(strings.size(), SharedStrings::Unused);
    for (quint32 i = 0; i < kept; ++i)
        l.remap[i] = i;
    for (const Sheet &s : sheets) {
        for (const RowBlock &b : s.cells.blocks) {
            if (!b.changed) {
                l.total += b.labels;
                continue;
            }
            for (const Row &r : b.rows) {
                for (const Cell &c : r.cells) {
                    if (c.kind != Cell::LabelSst)
                        continue;
                    ++l.total;
                    if (c.stringIndex >= kept)
                        l.remap[c.stringIndex] = 0;
                }
            }
        }
    }
    quint32 next = kept;
    for (size_t i = kept; i < l.remap.size(); ++i) {
        if (l.remap[i] != SharedStrings::Unused)
            l.remap[i] = next++;
    }
    return l;
}

// The checksum Excel keeps over the XF records (XFCRC), so that it still trusts its extended
// formatting (XFEXT) after we added formats: a CRC with the polynomial 0xAF, high bit first, from 0.
quint32 xfChecksum(const std::vector<Record> &globals)
{
    static const std::array<quint32, 256> cache = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 v = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                v = (v & 0x80000000u) ? (v << 1) ^ 0xAFu : v << 1;
            t[i] = v;
        }
        return t;
    }();
    quint32 crc = 0;
    for (const Record &r : globals) {
        if (!r.isTop(rt::Xf))
            continue;
        for (char byte : r.data)
            crc = (crc << 8) ^ cache[((crc >> 24) ^ quint8(byte)) & 0xFF];
    }
    return crc;
}

quint16 defaultRowHeight(const Sheet &s)
{
    for (const Record &r : s.records) {
        if (r.isTop(rt::DefaultRowHeight) && r.data.size() >= 4)
            return get16(r.data.constData() + 2);
    }
    return 255;
}

// INDEX: where the DEFCOLWIDTH's place and the DBCELLs' are in its data, after the rows it covers.
constexpr qsizetype IndexDefColWidthAt = 12;
constexpr qsizetype IndexDbCellsAt = 16;

// Workbooks whose stream is shorter than this go to the compound file's mini stream, which some
// readers mishandle: they are padded with empty records after the last EOF.
constexpr qsizetype SmallestStream = 4096;

} // namespace

class WorkbookWriter
{
public:
    explicit WorkbookWriter(const Workbook &wb)
        : m_wb(wb)
        , m_w(m_out)
        , m_sst(layoutSst(wb.m_sheets, wb.m_strings))
    { }

    // The Workbook stream, encrypted with the keys when they are given.
    QByteArray stream(const std::optional<std::pair<FilePass, BlockKeys>> &crypt);

private:
    qsizetype estimatedSize() const;
    void writeFilePass(const FilePass &fp, const BlockKeys &keys);
    void writeXfCrc(const Record &r);
    void writeBoundSheets();
    void writeSst();
    void writeExtSst();
    void writeSheet(const Sheet &s);
    qsizetype writeIndex(const Sheet &s);
    void writeColInfo(const Sheet &s);
    void writeDimensions(const Sheet &s);
    void writeCellTable(const Sheet &s, std::vector<quint32> &dbCells);
    void writeRows(const CellTable &t, const std::vector<Row> &rows, quint16 height,
                   std::vector<quint32> &dbCells);
    void writeRow(const Row &r, quint16 height);
    void writeCells(const CellTable &t, const Row &r);
    void writeBlanksOrRks(const Row &r, size_t from, size_t to);
    void writeLabelSst(const Row &r, const Cell &c);
    void writeNumber(const Row &r, const Cell &c, double value);
    void writeDbCell(qsizetype firstRow, const QByteArray &offsets);

    const Workbook &m_wb;
    QByteArray m_out;
    RecordWriter m_w;
    const SstLayout m_sst;
    QByteArray m_extSst;
    std::vector<qsizetype> m_plyPos; // where each BOUNDSHEET's sheet offset goes
};

qsizetype WorkbookWriter::estimatedSize() const
{
    // An upper bound, so that the stream is built without reallocation.
    qsizetype estimate = m_wb.m_strings.byteSize() + m_wb.m_strings.byteSize() / 1024 + 8192;
    for (const Record &r : m_wb.m_globals)
        estimate += 4 * (1 + qsizetype(r.partSizes.size())) + r.data.size();
    for (const Sheet &s : m_wb.m_sheets) {
        estimate += s.cells.records.size() + 4096;
        for (const Record &r : s.records)
            estimate += 4 * (1 + qsizetype(r.partSizes.size())) + r.data.size();
        for (const RowBlock &b : s.cells.blocks) {
            if (!b.changed) {
                estimate += b.stored.size();
                continue;
            }
            estimate += qsizetype(b.rows.size()) * 24 + 8;
            for (const Row &r : b.rows)
                estimate += qsizetype(r.cells.size()) * 18;
        }
    }
    return estimate;
}

QByteArray WorkbookWriter::stream(const std::optional<std::pair<FilePass, BlockKeys>> &crypt)
{
    m_out.reserve(estimatedSize());
    const std::vector<Record> &globals = m_wb.m_globals;
    bool filePassDone = !crypt;
    for (size_t i = 0; i < globals.size(); ++i) {
        const Record &r = globals[i];
        switch (r.slot) {
        case Record::Slot::Kept:
            if (r.type == rt::XfCrc && r.data.size() >= 20)
                writeXfCrc(r);
            else
                m_w.write(r.type, r.data, r.partSizes);
            // FILEPASS goes right after the BOF and a write-protection record that may follow it.
            if (!filePassDone) {
                const bool nextIsWriteProt = i + 1 < globals.size() && globals[i + 1].isTop(rt::WriteProt);
                if (!nextIsWriteProt) {
                    writeFilePass(crypt->first, crypt->second);
                    filePassDone = true;
                }
            }
            break;
        case Record::Slot::BoundSheets:
            writeBoundSheets();
            break;
        case Record::Slot::Sst:
            writeSst();
            break;
        case Record::Slot::ExtSst:
            writeExtSst();
            break;
        default:
            break;
        }
    }
    for (size_t i = 0; i < m_wb.m_sheets.size(); ++i) {
        if (i < m_plyPos.size())
            m_w.patch32(m_plyPos[i], quint32(m_w.pos()));
        writeSheet(m_wb.m_sheets[i]);
    }
    m_w.padTo(SmallestStream);
    return std::move(m_out);
}

void WorkbookWriter::writeFilePass(const FilePass &fp, const BlockKeys &keys)
{
    m_w.write(rt::FilePass, serializeFilePass(fp));
    m_w.encryptWith(keys);
}

// The checksum Excel keeps over the XF records, with their count, kept in step with ours.
void WorkbookWriter::writeXfCrc(const Record &r)
{
    QByteArray d = r.data;
    quint16 count = 0;
    for (const Record &x : m_wb.m_globals)
        count += x.isTop(rt::Xf);
    set16(d.data() + 14, count);
    set32(d.data() + 16, xfChecksum(m_wb.m_globals));
    m_w.write(r.type, d, r.partSizes);
}

void WorkbookWriter::writeBoundSheets()
{
    for (const Sheet &s : m_wb.m_sheets) {
        const QByteArray name = encodeUnicodeString(s.name, true);
        m_plyPos.push_back(m_w.pos() + 4); // its data, after the header, begin with the sheet offset
        char *d = m_w.begin(rt::BoundSheet, 6 + name.size()); // the sheet offset follows once known
        d[4] = char(s.state);
        d[5] = char(s.type);
        std::memcpy(d + 6, name.constData(), size_t(name.size()));
        m_w.commit();
    }
}

void WorkbookWriter::writeSst()
{
    m_extSst = m_wb.m_strings.write(m_w, m_sst.remap, m_sst.total);
}

void WorkbookWriter::writeExtSst()
{
    m_w.write(rt::ExtSst, m_extSst);
}

void WorkbookWriter::writeSheet(const Sheet &s)
{
    qsizetype indexAt = -1;
    qsizetype defColWidthAt = 0;
    std::vector<quint32> dbCells;
    for (const Record &r : s.records) {
        switch (r.slot) {
        case Record::Slot::Kept:
            if (r.isTop(rt::DefColWidth))
                defColWidthAt = m_w.pos();
            m_w.write(r.type, r.data, r.partSizes);
            break;
        case Record::Slot::Index:
            indexAt = writeIndex(s);
            break;
        case Record::Slot::ColInfo:
            writeColInfo(s);
            break;
        case Record::Slot::Dimensions:
            writeDimensions(s);
            break;
        case Record::Slot::Cells:
            writeCellTable(s, dbCells);
            break;
        default:
            break;
        }
    }
    if (indexAt >= 0) {
        // INDEX points at what follows it: patched once the rest of the sheet is written.
        m_w.patch32(indexAt + IndexDefColWidthAt, quint32(defColWidthAt));
        for (size_t i = 0; i < dbCells.size(); ++i)
            m_w.patch32(indexAt + IndexDbCellsAt + 4 * qsizetype(i), dbCells[i]);
    }
}

// Returns where the INDEX data start, for the offsets patched later.
qsizetype WorkbookWriter::writeIndex(const Sheet &s)
{
    // a DBCELL for each block written back as read, one for every 32 rows of those rebuilt
    size_t blocks = 0;
    for (const RowBlock &b : s.cells.blocks)
        blocks += b.changed ? (b.rows.size() + 31) / 32 : 1;
    const qsizetype at = m_w.pos() + 4; // its data, after the header
    char *d = m_w.begin(rt::Index, qsizetype(IndexDbCellsAt + 4 * blocks));
    set32(d + 4, quint32(std::max(0, s.cells.firstRow())));
    set32(d + 8, quint32(s.cells.lastRow() + 1));
    m_w.commit();
    return at;
}

void WorkbookWriter::writeColInfo(const Sheet &s)
{
    int c = 0;
    while (c < MaxColumns) {
        const ColumnInfo &ci = s.columns[size_t(c)];
        if (!ci.present) {
            ++c;
            continue;
        }
        int last = c;
        while (last + 1 < MaxColumns && s.columns[size_t(last + 1)] == ci)
            ++last;
        char *d = m_w.begin(rt::ColInfo, 12);
        set16(d, quint16(c));
        set16(d + 2, quint16(last));
        set16(d + 4, ci.width);
        set16(d + 6, ci.xf);
        set16(d + 8, ci.flags);
        m_w.commit();
        c = last + 1;
    }
}

void WorkbookWriter::writeDimensions(const Sheet &s)
{
    char *d = m_w.begin(rt::Dimensions, 14);
    const int lastRow = s.cells.lastUsedRow();
    if (lastRow >= 0) {
        set32(d, quint32(s.cells.firstUsedRow()));
        set32(d + 4, quint32(lastRow + 1));
        set16(d + 8, quint16(s.cells.firstUsedColumn()));
        set16(d + 10, quint16(s.cells.lastUsedColumn() + 1));
    }
    m_w.commit();
}

// The row blocks nothing changed as they were read, with their DBCELL; the others rebuilt.
void WorkbookWriter::writeCellTable(const Sheet &s, std::vector<quint32> &dbCells)
{
    const quint16 height = defaultRowHeight(s);
    for (const RowBlock &b : s.cells.blocks) {
        if (b.changed) {
            writeRows(s.cells, b.rows, height, dbCells);
            continue;
        }
        const qsizetype at = m_w.pos();
        m_w.writeFramed(b.stored);
        dbCells.push_back(quint32(at + b.dbCellAt));
    }
}

// Rows in blocks of 32, each block closed by a DBCELL that points back at its rows and cells.
void WorkbookWriter::writeRows(const CellTable &t, const std::vector<Row> &rows, quint16 height,
                               std::vector<quint32> &dbCells)
{
    constexpr qsizetype RowRecordSize = 4 + 16;
    QByteArray offsets;
    for (size_t b = 0; b < rows.size(); b += 32) {
        const size_t e = std::min(rows.size(), b + 32);
        const qsizetype firstRow = m_w.pos();
        for (size_t i = b; i < e; ++i)
            writeRow(rows[i], height);
        // Where each row's first cell is, from the one before; the first from the second ROW record.
        offsets.clear();
        qsizetype previous = firstRow + RowRecordSize;
        for (size_t i = b; i < e; ++i) {
            const qsizetype before = m_w.pos();
            writeCells(t, rows[i]);
            if (m_w.pos() > before) {
                append16(offsets, quint16(std::min<qsizetype>(0xFFFF, before - previous)));
                previous = before;
            }
        }
        dbCells.push_back(quint32(m_w.pos()));
        writeDbCell(firstRow, offsets);
    }
}

void WorkbookWriter::writeRow(const Row &r, quint16 height)
{
    char *d = m_w.begin(rt::Row, 16);
    if (r.hasRecord) {
        std::memcpy(d, r.record.data(), 16);
    } else {
        set16(d + 6, height);
        set32(d + 12, 0x000F0100); // default cell format, the always-set bit
    }
    set16(d, r.index);
    set16(d + 2, r.cells.empty() ? 0 : r.cells.front().col);
    set16(d + 4, r.cells.empty() ? 0 : quint16(r.cells.back().col + 1));
    m_w.commit();
}

void WorkbookWriter::writeDbCell(qsizetype firstRow, const QByteArray &offsets)
{
    const qsizetype at = m_w.pos();
    char *d = m_w.begin(rt::DbCell, 4 + offsets.size());
    set32(d, quint32(at - firstRow)); // back from this record to the block's first ROW record
    std::memcpy(d + 4, offsets.constData(), size_t(offsets.size()));
    m_w.commit();
}

void WorkbookWriter::writeCells(const CellTable &t, const Row &r)
{
    const std::vector<Cell> &cells = r.cells;
    size_t i = 0;
    while (i < cells.size()) {
        const Cell &c = cells[i];
        switch (c.kind) {
        case Cell::Blank:
        case Cell::Rk: {
            size_t j = i + 1;
            while (j < cells.size() && cells[j].kind == c.kind && cells[j].col == cells[j - 1].col + 1)
                ++j;
            writeBlanksOrRks(r, i, j);
            i = j;
            continue;
        }
        case Cell::LabelSst:
            writeLabelSst(r, c);
            break;
        case Cell::Number:
            writeNumber(r, c, t.numbers[c.numberIndex]);
            break;
        case Cell::Records:
            m_w.writeFramed(t.recordsOf(c));
            break;
        }
        ++i;
    }
}

// A run of neighbouring blanks or RK numbers goes into one MULBLANK / MULRK, a single one into BLANK / RK.
void WorkbookWriter::writeBlanksOrRks(const Row &r, size_t from, size_t to)
{
    const std::vector<Cell> &cells = r.cells;
    const bool rk = cells[from].kind == Cell::Rk;
    char *d;
    if (to - from == 1) {
        d = m_w.begin(rk ? rt::Rk : rt::Blank, rk ? 10 : 6);
        set16(d + 4, cells[from].xf);
        if (rk)
            set32(d + 6, cells[from].rk);
    } else {
        // 256 columns at most: always within one record
        const quint16 type = rk ? rt::MulRk : rt::MulBlank;
        const qsizetype width = mulEntrySize(type);
        d = m_w.begin(type, 6 + qsizetype(to - from) * width);
        char *p = d + 4;
        for (size_t k = from; k < to; ++k, p += width) {
            set16(p, cells[k].xf);
            if (rk)
                set32(p + 2, cells[k].rk);
        }
        set16(p, cells[to - 1].col);
    }
    set16(d, r.index);
    set16(d + 2, cells[from].col);
    m_w.commit();
}

void WorkbookWriter::writeLabelSst(const Row &r, const Cell &c)
{
    char *d = m_w.begin(rt::LabelSst, 10);
    set16(d, r.index);
    set16(d + 2, c.col);
    set16(d + 4, c.xf);
    set32(d + 6, m_sst.remap[c.stringIndex]);
    m_w.commit();
}

void WorkbookWriter::writeNumber(const Row &r, const Cell &c, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    char *d = m_w.begin(rt::Number, 14);
    set16(d, r.index);
    set16(d + 2, c.col);
    set16(d + 4, c.xf);
    set32(d + 6, quint32(bits));
    set32(d + 10, quint32(bits >> 32));
    m_w.commit();
}

bool Workbook::makeKeys(const QString &password, std::optional<std::pair<FilePass, BlockKeys>> &crypt,
                        Error *error) const
{
    crypt.reset();
    if (!passwordFits(password))
        return failWith(error, ErrorCode::InvalidPassword);
    if (password.isEmpty())
        return true;
    crypt = BlockKeys::createCryptoApi128(password);
    if (!crypt)
        return failWith(error, ErrorCode::KeyUnavailable);
    if (!m_encryptedSummary.empty())
        crypt->first.headerFlags &= ~cryptoflag::DocPropsInClear; // they go into the encryption stream
    return true;
}

QByteArray Workbook::encodeStream(const QString &password, Error *error) const
{
    std::optional<std::pair<FilePass, BlockKeys>> crypt;
    if (!makeKeys(password, crypt, error))
        return QByteArray();
    return WorkbookWriter(*this).stream(crypt);
}

bool Workbook::saveTo(QIODevice *out, const QString &password, Error *error, const QString &displayName) const
{
    const QString name = displayName.isEmpty() ? QStringLiteral("indicato") : displayName;
    std::optional<std::pair<FilePass, BlockKeys>> crypt;
    if (!makeKeys(password, crypt, error))
        return false;
    CompoundFile cf = containerToSave(crypt ? &crypt->second : nullptr);
    CfbEntry *stream = cf.find(QStringLiteral("Workbook"));
    if (!stream) {
        cf.entries.push_back(CfbEntry{QStringLiteral("Workbook"), false, QByteArray(), QByteArray(), {}});
        stream = &cf.entries.back();
    }
    stream->data = WorkbookWriter(*this).stream(crypt);
    return writeCompoundFile(out, cf, name, error);
}

QByteArray Workbook::toBytes(const QString &password, Error *error) const
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!saveTo(&buffer, password, error))
        return QByteArray();
    return buffer.data();
}

} // namespace gestione::xls
