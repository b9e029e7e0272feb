// Writing the Workbook model back: records in their order, the rebuilt ones in their slots,
// offsets patched, then encryption and the compound file.
#include "BiffCrypto.h"
#include "BiffRecords.h"
#include "XlsWorkbook.h"

#include <array>
#include <cstdio>

#include <unistd.h>

namespace gestione::xls {
namespace {

// Marks a shared string that no cell refers to, so it is left out of the written SST.
constexpr quint32 NoIndex = 0xFFFFFFFFu;

// The shared-string table as it will be written: only the strings some LabelSst cell uses,
// renumbered densely in their old order.
struct SstLayout
{
    std::vector<quint32> remap; // old index -> new index, NoIndex when no cell uses it
    quint32 total = 0;          // references from cells
    quint32 unique = 0;
};

// Works in two passes. First, each LabelSst cell marks its string and adds one to total. Then the
// marked strings get new indexes 0, 1, 2… in the old order. Example: cells using old strings 3, 1
// and 3 give remap {NoIndex, 0, NoIndex, 1}, total 3 and unique 2.
SstLayout layoutSst(const Workbook &wb)
{
    SstLayout l;
    l.remap.assign(wb.m_sst.size(), NoIndex);
    for (const Sheet &s : wb.m_sheets) {
        for (const Row &r : s.rows) {
            for (const Cell &c : r.cells) {
                if (c.kind == Cell::LabelSst) {
                    l.remap[c.a] = 0;
                    ++l.total;
                }
            }
        }
    }
    // Numbering after all the marking keeps the old relative order, and a string used by many
    // cells still counts once in unique.
    for (quint32 &m : l.remap) {
        if (m != NoIndex)
            m = l.unique++;
    }
    return l;
}

// SST with its CONTINUE records; notes bucket positions for EXTSST.
void writeSst(QByteArray &out, const Workbook &wb, const SstLayout &l, QByteArray *extSst)
{
    // Strings per EXTSST bucket: at least 8, and enough to keep to about 128 buckets. For example,
    // 1000 unique strings give (1000+127)/128 = 8, and 5000 give 40.
    const quint32 perBucket = std::max<quint32>(8, (l.unique + 127) / 128);
    QByteArray buckets;
    QByteArray cur;
    // The SST's own header, total references then unique count, opens the first record's data.
    append32(cur, l.total);
    append32(cur, l.unique);
    bool first = true;
    // Writes the pending data as SST the first time and as CONTINUE after that, then starts an
    // empty buffer.
    auto flush = [&] {
        appendRecord(out, first ? rt::Sst : rt::Continue, cur);
        first = false;
        cur.clear();
    };
    // Room left in the current record before its data reaches MaxRecordData.
    auto space = [&] { return qsizetype(MaxRecordData) - cur.size(); };

    quint32 written = 0;
    for (size_t i = 0; i < wb.m_sst.size(); ++i) {
        if (l.remap[i] == NoIndex)
            continue;
        // Each entry's bytes start with its 2-byte character count followed by the option flags
        // byte.
        const SharedString &e = wb.m_sst[i];
        const char *p = wb.m_sstData.constData() + e.offset;
        const quint16 count = get16(p);
        const quint8 flags = quint8(p[2]);
        // Bit 0 of the flags selects 2-byte characters. Bits 3 and 2 add a 2-byte run count and a
        // 4-byte extension size to the header.
        const int width = (flags & 0x01) ? 2 : 1;
        const qsizetype header = 3 + ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
        const qsizetype chars = qsizetype(count) * width;
        // Whatever follows the characters: formatting runs, then extension data.
        const qsizetype tail = qsizetype(e.length) - header - chars;

        // The header and at least the first character must sit in the same record, so a new
        // CONTINUE is started when they would not fit.
        if (space() < header + std::min<qsizetype>(chars, width))
            flush();
        // Every perBucket-th written string gets an EXTSST entry. It holds the string's position
        // in the stream (past the 4-byte record header and the bytes already in cur), its offset
        // within the record counting that header, and two zero bytes.
        if (written % perBucket == 0) {
            append32(buckets, quint32(out.size() + 4 + cur.size()));
            append16(buckets, quint16(4 + cur.size()));
            append16(buckets, 0);
        }
        ++written;
        cur.append(p, header);
        p += header;
        qsizetype left = chars;
        // Characters are split only between whole characters. Each CONTINUE that carries the rest
        // of a string opens with one byte repeating the width flag.
        while (left > 0) {
            // Rounds the room down to whole characters; this is 0 when fewer than width bytes are
            // left.
            qsizetype take = std::min(left, (space() / width) * width);
            if (take == 0) {
                flush();
                cur.append(char(flags & 0x01));
                continue;
            }
            cur.append(p, take);
            p += take;
            left -= take;
            if (left > 0) {
                flush();
                cur.append(char(flags & 0x01));
            }
        }
        // Formatting runs whole, phonetic data anywhere.
        const qsizetype runs
            = (flags & 0x08) ? qsizetype(get16(wb.m_sstData.constData() + e.offset + 3)) * 4 : 0;
        // Runs are 4 bytes each and are split only between runs. Their count sits right after the
        // flags, at offset 3 of the entry.
        qsizetype runLeft = runs;
        while (runLeft > 0) {
            qsizetype take = std::min(runLeft, (space() / 4) * 4);
            if (take == 0) {
                flush();
                continue;
            }
            cur.append(p, take);
            p += take;
            runLeft -= take;
        }
        qsizetype extLeft = tail - runs;
        // Extension data may be cut at any byte.
        while (extLeft > 0) {
            qsizetype take = std::min(extLeft, space());
            if (take == 0) {
                flush();
                continue;
            }
            cur.append(p, take);
            p += take;
            extLeft -= take;
        }
    }
    // Writes the last, possibly partial, record. With no used strings this is an SST holding only
    // its 8-byte header.
    flush();

    // EXTSST data: the bucket size, then the 8-byte entries noted while writing.
    extSst->clear();
    append16(*extSst, quint16(perBucket));
    extSst->append(buckets);
}

// The checksum Excel keeps over the XF records (XFCRC), so that it still trusts its extended
// formatting (XFEXT) after we added formats: a CRC with the polynomial 0xAF, high bit first, from 0.
quint32 xfChecksum(const std::vector<Record> &globals)
{
    // A 256-entry table built on the first call only: entry i is byte i moved to the top bits and
    // run through eight CRC steps.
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
    // Only XF records outside the slots count, in their order in globals, which is the order they
    // are written.
    quint32 crc = 0;
    for (const Record &r : globals) {
        if (r.slot != Record::Slot::None || r.type != rt::Xf)
            continue;
        // Table step: the top byte of crc, mixed with the next data byte, picks the entry XORed
        // into the shifted crc.
        for (char byte : r.data)
            crc = (crc << 8) ^ cache[((crc >> 24) ^ quint8(byte)) & 0xFF];
    }
    return crc;
}

// BOUNDSHEET data: the 4-byte offset of the sheet's BOF, then the visibility state, the sheet type
// and the name.
QByteArray boundSheetData(const Sheet &s)
{
    QByteArray d;
    append32(d, 0); // patched once the sheet's position is known
    d.append(char(s.state));
    d.append(char(s.type));
    d.append(encodeShortUnicodeString(s.name));
    return d;
}

// Writes one COLINFO per run of neighbouring present columns that share width, xf and flags;
// absent columns write nothing. Example: columns 0–2 at 2560 plus column 5 at 3000 give two
// records, 0–2 and 5–5.
void writeColInfo(QByteArray &out, const Sheet &s)
{
    int c = 0;
    while (c < MaxColumns) {
        const ColumnInfo &ci = s.columns[c];
        if (!ci.present) {
            ++c;
            continue;
        }
        int last = c;
        while (last + 1 < MaxColumns) {
            const ColumnInfo &n = s.columns[last + 1];
            if (!n.present || n.width != ci.width || n.xf != ci.xf || n.flags != ci.flags)
                break;
            ++last;
        }
        QByteArray d;
        append16(d, quint16(c));
        append16(d, quint16(last));
        append16(d, ci.width);
        append16(d, ci.xf);
        append16(d, ci.flags);
        append16(d, 0);
        appendRecord(out, rt::ColInfo, d);
        c = last + 1;
    }
}

// Bounds of the used cells: first row and column, then last row and last column plus one. Only
// rows with cells count, and a sheet without cells writes all zeros.
void writeDimensions(QByteArray &out, const Sheet &s)
{
    quint32 firstRow = 0, lastRow = 0;
    quint16 firstCol = 0, lastCol = 0;
    bool any = false;
    for (const Row &r : s.rows) {
        if (r.cells.empty())
            continue;
        if (!any) {
            firstRow = r.index;
            firstCol = r.cells.front().col;
            lastCol = r.cells.back().col;
            any = true;
        }
        lastRow = r.index;
        // Cells are sorted by column, so front and back are the row's leftmost and rightmost
        // cells.
        firstCol = std::min(firstCol, r.cells.front().col);
        lastCol = std::max(lastCol, r.cells.back().col);
    }
    QByteArray d;
    append32(d, any ? firstRow : 0);
    append32(d, any ? lastRow + 1 : 0);
    append16(d, any ? firstCol : 0);
    append16(d, any ? quint16(lastCol + 1) : 0);
    append16(d, 0);
    appendRecord(out, rt::Dimensions, d);
}

// Height for rows that never had a ROW record, taken from the second field of the sheet's
// DEFAULTROWHEIGHT; 255 when that record is missing or short.
quint16 defaultRowHeight(const Sheet &s)
{
    for (const Record &r : s.records) {
        if (r.slot == Record::Slot::None && !r.nested && r.type == rt::DefaultRowHeight && r.data.size() >= 4)
            return get16(r.data.constData() + 2);
    }
    return 255;
}

// A row read from the file keeps its 16 bytes, while a new row gets zeros, the default height and
// the flags word. In both cases the index and the first and last-plus-one columns are rewritten
// from the cells, to match what writeCells emits.
void writeRowRecord(QByteArray &out, const Row &r, quint16 height)
{
    char *d = appendRecordSpace(out, rt::Row, 16);
    if (r.hasRecord) {
        memcpy(d, r.record.data(), 16);
    } else {
        memset(d, 0, 16);
        set16(d + 6, height);
        set32(d + 12, 0x000F0100); // default cell format, the always-set bit
    }
    set16(d, r.index);
    set16(d + 2, r.cells.empty() ? 0 : r.cells.front().col);
    set16(d + 4, r.cells.empty() ? 0 : quint16(r.cells.back().col + 1));
}

// Writes one row's cell records in column order.
void writeCells(QByteArray &out, const Sheet &s, const Row &r, const SstLayout &sst)
{
    const std::vector<Cell> &cells = r.cells;
    size_t i = 0;
    while (i < cells.size()) {
        const Cell &c = cells[i];
        if (c.kind == Cell::Blank || c.kind == Cell::Rk) {
            // Runs of neighbouring blanks or RK numbers go into one MULBLANK / MULRK.
            size_t j = i + 1;
            // A run ends at a change of kind or a gap in the columns. For example, RK cells at
            // columns 2, 3, 4 and 6 give a MULRK for 2–4 and an RK for 6.
            while (j < cells.size() && cells[j].kind == c.kind && cells[j].col == cells[j - 1].col + 1)
                ++j;
            const bool rk = c.kind == Cell::Rk;
            const qsizetype width = rk ? 6 : 2;
            char *d;
            // A lone cell uses the plain BLANK or RK record: row, column, xf and, for RK, the
            // 4-byte value.
            if (j - i == 1) {
                d = appendRecordSpace(out, rk ? rt::Rk : rt::Blank, rk ? 10 : 6);
                set16(d + 4, c.xf);
                if (rk)
                    set32(d + 6, c.a);
            } else {
                // 256 columns at most: always within one record
                d = appendRecordSpace(out, rk ? rt::MulRk : rt::MulBlank, 6 + qsizetype(j - i) * width);
                // Layout: row and first column, then each cell's xf (followed by its RK value),
                // then the last column.
                char *p = d + 4;
                for (size_t k = i; k < j; ++k, p += width) {
                    set16(p, cells[k].xf);
                    if (rk)
                        set32(p + 2, cells[k].a);
                }
                set16(p, cells[j - 1].col);
            }
            set16(d, r.index);
            set16(d + 2, c.col);
            i = j;
            continue;
        }
        char *d = nullptr;
        switch (c.kind) {
        case Cell::LabelSst:
            d = appendRecordSpace(out, rt::LabelSst, 10);
            // The old index goes through the layout so that it matches the renumbered SST.
            set32(d + 6, sst.remap[c.a]);
            break;
        case Cell::Number:
            d = appendRecordSpace(out, rt::Number, 14);
            // The 8 bytes of the double are stored as two 32-bit halves.
            set32(d + 6, c.a);
            set32(d + 10, c.b);
            break;
        case Cell::Raw:
            // The cell's records are copied whole, headers included, from the sheet's raw bytes. d
            // stays null, so nothing is stamped over them below.
            out.append(s.raw.constData() + c.a, c.b);
            break;
        default:
            break;
        }
        // The row, column and xf shared by LABELSST and NUMBER.
        if (d) {
            set16(d, r.index);
            set16(d + 2, c.col);
            set16(d + 4, c.xf);
        }
        ++i;
    }
}

// Rows in blocks of 32, each block closed by a DBCELL that points back at its rows and cells.
void writeCellTable(QByteArray &out, const Sheet &s, const SstLayout &sst, std::vector<quint32> &dbCells)
{
    const quint16 height = defaultRowHeight(s);
    // Each block of up to 32 rows is written as its ROW records, then their cells, then a DBCELL.
    for (size_t b = 0; b < s.rows.size(); b += 32) {
        const size_t e = std::min(s.rows.size(), b + 32);
        const qsizetype firstRow = out.size();
        for (size_t i = b; i < e; ++i)
            writeRowRecord(out, s.rows[i], height);
        QByteArray offsets;
        // ROW records take 20 bytes with their header. The offsets run from the second ROW to the
        // first row's cells, then from one row's cells to the next; rows without cells add no
        // entry.
        qsizetype previous = firstRow + 20; // the first offset counts from the second ROW record
        for (size_t i = b; i < e; ++i) {
            const qsizetype before = out.size();
            writeCells(out, s, s.rows[i], sst);
            if (out.size() > before) {
                // Capped at 0xFFFF so that a gap larger than the 16-bit field does not wrap.
                append16(offsets, quint16(std::min<qsizetype>(0xFFFF, before - previous)));
                previous = before;
            }
        }
        // The DBCELL's position in the stream, later written into INDEX.
        dbCells.push_back(quint32(out.size()));
        QByteArray d;
        // Distance back from this DBCELL to the block's first ROW record.
        append32(d, quint32(out.size() - firstRow));
        d.append(offsets);
        appendRecord(out, rt::DbCell, d);
    }
}

// Copies the sheet's kept records and expands its slots. INDEX is first written as zeros and
// patched at the end, since the DEFCOLWIDTH and DBCELL positions it holds are known only then.
void writeSheet(QByteArray &out, const Sheet &s, const SstLayout &sst)
{
    qsizetype indexAt = -1;
    qsizetype defColWidthAt = 0;
    std::vector<quint32> dbCells;
    for (const Record &r : s.records) {
        switch (r.slot) {
        case Record::Slot::None:
            // The position of this record's header in the stream, later written into INDEX.
            if (!r.nested && r.type == rt::DefColWidth)
                defColWidthAt = out.size();
            appendRecord(out, r.type, r.data);
            break;
        case Record::Slot::Index: {
            indexAt = out.size();
            const size_t blocks = (s.rows.size() + 31) / 32;
            // 16 fixed bytes plus 4 per block of 32 rows, the same count of DBCELL positions that
            // writeCellTable collects.
            appendRecord(out, rt::Index, QByteArray(qsizetype(16 + 4 * blocks), '\0'));
            break;
        }
        case Record::Slot::ColInfo:
            writeColInfo(out, s);
            break;
        case Record::Slot::Dimensions:
            writeDimensions(out, s);
            break;
        case Record::Slot::Cells:
            writeCellTable(out, s, sst, dbCells);
            break;
        default:
            break;
        }
    }
    if (indexAt >= 0) {
        // Skips the 4-byte record header. The fields are the first row, the last row plus one, the
        // DEFCOLWIDTH position and then each DBCELL position, all offsets into the whole stream.
        char *d = out.data() + indexAt + 4;
        set32(d + 4, s.rows.empty() ? 0 : s.rows.front().index);
        set32(d + 8, s.rows.empty() ? 0 : s.rows.back().index + 1);
        set32(d + 12, quint32(defColWidthAt));
        for (size_t i = 0; i < dbCells.size(); ++i)
            set32(d + 16 + 4 * qsizetype(i), dbCells[i]);
    }
}

} // namespace

// Builds the stream in order: globals with their slots expanded and FILEPASS inserted, then each
// sheet, patching its BOUNDSHEET with where it starts. firstEncrypted becomes the offset just
// after FILEPASS, or stays 0 without one.
QByteArray Workbook::workbookStream(qsizetype *firstEncrypted, const QByteArray &filePass) const
{
    // An upper bound of the stream's size, so that it is built without reallocation.
    qsizetype estimate = m_sstData.size() + m_sstData.size() / 1024 + 4096 + filePass.size();
    // Each record adds its 4-byte header plus its data. Each cell adds 18, the size of a NUMBER
    // record with its header.
    for (const Record &r : m_globals)
        estimate += 4 + r.data.size();
    for (const Sheet &s : m_sheets) {
        estimate += s.raw.size() + 4096 + qsizetype(s.rows.size()) * 24;
        for (const Record &r : s.records)
            estimate += 4 + r.data.size();
        for (const Row &r : s.rows)
            estimate += qsizetype(r.cells.size()) * 18;
    }
    QByteArray out;
    out.reserve(estimate);

    // Computed once, so that the SST and every sheet's LABELSST cells agree on the numbering.
    const SstLayout sst = layoutSst(*this);
    std::vector<qsizetype> plyPos;
    QByteArray extSst;
    bool filePassDone = filePass.isEmpty();
    *firstEncrypted = 0;

    for (size_t i = 0; i < m_globals.size(); ++i) {
        const Record &r = m_globals[i];
        switch (r.slot) {
        case Record::Slot::None:
            // XFCRC is rebuilt: byte 14 gets the number of XF records and byte 16 their checksum,
            // so that both follow any XF added since reading. Shorter records are copied as they
            // are.
            if (r.type == rt::XfCrc && r.data.size() >= 20) {
                QByteArray d = r.data;
                quint16 count = 0;
                for (const Record &x : m_globals)
                    count += x.slot == Record::Slot::None && x.type == rt::Xf;
                set16(d.data() + 14, count);
                set32(d.data() + 16, xfChecksum(m_globals));
                appendRecord(out, r.type, d);
                break;
            }
            appendRecord(out, r.type, r.data);
            // FILEPASS goes right after the BOF and a write-protection record that may follow it.
            if (!filePassDone) {
                const bool nextIsWriteProt = i + 1 < m_globals.size()
                    && m_globals[i + 1].slot == Record::Slot::None && m_globals[i + 1].type == rt::WriteProt;
                if (!nextIsWriteProt) {
                    appendRecord(out, rt::FilePass, filePass);
                    *firstEncrypted = out.size();
                    filePassDone = true;
                }
            }
            break;
        case Record::Slot::BoundSheets:
            for (const Sheet &s : m_sheets) {
                // Plus 4 points past the record header at the offset field, which is patched once
                // the sheet is reached.
                plyPos.push_back(out.size() + 4);
                appendRecord(out, rt::BoundSheet, boundSheetData(s));
            }
            break;
        case Record::Slot::Sst:
            // Fills extSst, which the ExtSst slot after it then writes.
            writeSst(out, *this, sst, &extSst);
            break;
        case Record::Slot::ExtSst:
            appendRecord(out, rt::ExtSst, extSst);
            break;
        default:
            break;
        }
    }
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        // plyPos is empty when the globals have no BoundSheets slot, and then no offsets are
        // patched.
        if (i < plyPos.size())
            set32(out.data() + plyPos[i], quint32(out.size()));
        writeSheet(out, m_sheets[i], sst);
    }
    return out;
}

// An empty password writes a plain stream. Otherwise the password must have 1 to 15 characters,
// and FILEPASS comes from freshly made CryptoAPI keys. The stream is padded to 4096 bytes before
// everything from firstEncrypted on is encrypted.
QByteArray Workbook::encodeStream(const QString &password, Error *error) const
{
    if (!password.isEmpty() && password.size() > 15) {
        fail(error, ErrorCode::InvalidPassword,
             QStringLiteral("La password deve avere da 1 a 15 caratteri."));
        return QByteArray();
    }
    QByteArray filePass;
    std::optional<std::pair<FilePass, BlockKeys>> crypt;
    if (!password.isEmpty()) {
        crypt = BlockKeys::createCryptoApi128(password);
        if (!crypt) {
            fail(error, ErrorCode::WriteFailed,
                 QStringLiteral("Impossibile generare la chiave di cifratura."));
            return QByteArray();
        }
        filePass = serializeFilePass(crypt->first);
    }
    qsizetype firstEncrypted = 0;
    QByteArray stream = workbookStream(&firstEncrypted, filePass);
    // Small workbook streams would otherwise go to the mini stream, which some readers mishandle.
    if (stream.size() < 4096)
        stream.append(QByteArray(4096 - stream.size(), '\0'));
    if (crypt)
        cryptWorkbookStream(stream, firstEncrypted, crypt->second);
    return stream;
}

// Copies the container as read, so its other streams are kept, and replaces the Workbook entry's
// data, adding the entry when it is missing. An empty stream means encodeStream failed and has
// already set the error.
bool Workbook::prepareContainer(CompoundFile &cf, const QString &password, Error *error) const
{
    QByteArray stream = encodeStream(password, error);
    if (stream.isEmpty())
        return false;
    cf = m_container;
    CfbEntry *wbEntry = cf.find(QStringLiteral("Workbook"));
    if (!wbEntry) {
        cf.entries.push_back(CfbEntry{QStringLiteral("Workbook"), false, QByteArray(), QByteArray(), {}});
        // The pointer is taken after push_back, so the growth of entries cannot leave it dangling.
        wbEntry = &cf.entries.back();
    }
    wbEntry->data = std::move(stream);
    return true;
}

bool Workbook::saveTo(std::FILE *file, const QString &password, Error *error) const
{
    CompoundFile cf;
    if (!prepareContainer(cf, password, error))
        return false;
    QString reason;
    if (!writeCompoundFile(file, cf, &reason))
        return fail(error, ErrorCode::WriteFailed, reason);
    return true;
}

// The stdio writer streamed onto the device, without a copy of the whole file in memory.
bool Workbook::saveTo(QIODevice *out, const QString &password, Error *error) const
{
    // fopencookie wraps the device in a FILE, so that the compound-file writer writes to it
    // directly.
    cookie_io_functions_t io{};
    io.write = [](void *device, const char *data, size_t size) -> ssize_t {
        const qint64 n = static_cast<QIODevice *>(device)->write(data, qint64(size));
        return n < 0 ? -1 : ssize_t(n);
    };
    io.seek = [](void *device, off64_t *offset, int whence) -> int {
        auto *d = static_cast<QIODevice *>(device);
        // SEEK_SET adds 0, SEEK_CUR the current position and SEEK_END the device size.
        const qint64 to = *offset + (whence == SEEK_CUR ? d->pos() : whence == SEEK_END ? d->size() : 0);
        if (!d->seek(to))
            return -1;
        *offset = to;
        return 0;
    };
    std::FILE *file = ::fopencookie(out, "w", io);
    if (!file)
        return fail(error, ErrorCode::WriteFailed, out->errorString());
    bool ok = saveTo(file, password, error);
    // fclose flushes the buffered tail. Its failure is reported only when the write itself
    // succeeded, so an earlier error is kept.
    if (std::fclose(file) != 0 && ok)
        ok = fail(error, ErrorCode::WriteFailed, out->errorString());
    return ok;
}

// Builds the whole file in memory; an empty result comes with the writer's reason set as the
// error.
QByteArray Workbook::toBytes(const QString &password, Error *error) const
{
    CompoundFile cf;
    if (!prepareContainer(cf, password, error))
        return QByteArray();
    QString reason;
    QByteArray bytes = writeCompoundFileToMemory(cf, &reason);
    if (bytes.isEmpty())
        fail(error, ErrorCode::WriteFailed, reason);
    return bytes;
}

} // namespace gestione::xls
