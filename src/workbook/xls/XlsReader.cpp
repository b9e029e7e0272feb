// Reading a BIFF8 workbook: container, decryption, then records into the Workbook model.
#include "BiffCrypto.h"
#include "BiffRecords.h"
#include "XlsWorkbook.h"

#include <QFileInfo>

namespace gestione::xls {
namespace {

struct Reader
{
    const QByteArray &stream;
    QString fileName;
    Error *error;

    bool corrupt()
    {
        return fail(
            error, ErrorCode::Corrupt,
            QStringLiteral("Il file %1 è danneggiato o incompleto e non può essere letto.").arg(fileName));
    }

    // Record at `at`: type, length; false when the header or data run past the end.
    bool recordAt(qsizetype at, quint16 *type, qsizetype *len) const
    {
        if (at + 4 > stream.size())
            return false;
        *type = get16(stream.constData() + at);
        *len = get16(stream.constData() + at + 2);
        return at + 4 + *len <= stream.size();
    }
};

// Shared strings, read across SST and its CONTINUE records into the unsplit form.
class SstParser
{
public:
    SstParser(const std::vector<QByteArrayView> &pieces, Workbook &wb)
        : m_pieces(pieces)
        , m_wb(wb)
    { }

    bool parse()
    {
        if (m_pieces.empty() || m_pieces[0].size() < 8)
            return false;
        const quint32 unique = get32(m_pieces[0].constData() + 4);
        qsizetype total = 0;
        for (const QByteArrayView &p : m_pieces)
            total += p.size();
        m_wb.m_sstData.reserve(total + total / 8);
        m_pos = 8;
        m_wb.m_sst.reserve(std::min<quint32>(unique, 1u << 20));
        for (quint32 i = 0; i < unique; ++i) {
            if (atEnd())
                break; // some writers overstate the count
            if (!parseString())
                return false;
        }
        return true;
    }

private:
    bool atEnd()
    {
        while (m_piece < m_pieces.size() && m_pos >= m_pieces[m_piece].size()) {
            ++m_piece;
            m_pos = 0;
        }
        return m_piece >= m_pieces.size();
    }

    bool readBytes(char *out, qsizetype n)
    {
        while (n > 0) {
            if (atEnd())
                return false;
            const QByteArrayView &p = m_pieces[m_piece];
            const qsizetype take = std::min(n, p.size() - m_pos);
            memcpy(out, p.constData() + m_pos, size_t(take));
            out += take;
            n -= take;
            m_pos += take;
        }
        return true;
    }

    // Most strings lie inside one record: copy them as they are.
    bool copyWhole()
    {
        if (atEnd())
            return false;
        const QByteArrayView &p = m_pieces[m_piece];
        const char *at = p.constData() + m_pos;
        const qsizetype left = p.size() - m_pos;
        if (left < 3)
            return false;
        const quint8 flags = quint8(at[2]);
        qsizetype header = 3;
        quint32 runs = 0, ext = 0;
        if (flags & 0x08) {
            if (left < header + 2)
                return false;
            runs = get16(at + header);
            header += 2;
        }
        if (flags & 0x04) {
            if (left < header + 4)
                return false;
            ext = get32(at + header);
            header += 4;
        }
        const qsizetype size
            = header + qsizetype(get16(at)) * ((flags & 0x01) ? 2 : 1) + qsizetype(runs) * 4 + qsizetype(ext);
        if (size > left)
            return false;
        SharedString entry;
        entry.offset = quint32(m_wb.m_sstData.size());
        entry.length = quint32(size);
        m_wb.m_sstData.append(at, size);
        m_wb.m_sst.push_back(entry);
        m_pos += size;
        return true;
    }

    bool skipInto(QByteArray &out, qsizetype n)
    {
        const qsizetype base = out.size();
        out.resize(base + n);
        return readBytes(out.data() + base, n);
    }

    bool parseString()
    {
        if (copyWhole())
            return true;
        char head[3];
        if (!readBytes(head, 3))
            return false;
        const quint16 count = get16(head);
        quint8 flags = quint8(head[2]);
        quint16 runs = 0;
        quint32 ext = 0;
        char extra[4];
        if (flags & 0x08) {
            if (!readBytes(extra, 2))
                return false;
            runs = get16(extra);
        }
        if (flags & 0x04) {
            if (!readBytes(extra, 4))
                return false;
            ext = get32(extra);
        }
        if (ext > (1u << 24))
            return false;

        // Characters: a CONTINUE in the middle starts with a fresh option byte.
        QString text;
        bool highByte = flags & 0x01;
        int left = count;
        while (left > 0) {
            if (m_piece >= m_pieces.size())
                return false;
            if (m_pos >= m_pieces[m_piece].size()) {
                // characters go on in the next CONTINUE, which starts with their option byte
                ++m_piece;
                if (m_piece >= m_pieces.size() || m_pieces[m_piece].isEmpty())
                    return false;
                highByte = quint8(m_pieces[m_piece][0]) & 0x01;
                m_pos = 1;
                continue;
            }
            const QByteArrayView &p = m_pieces[m_piece];
            const int width = highByte ? 2 : 1;
            const int fit = int((p.size() - m_pos) / width);
            if (fit == 0) // half a character at the end of a record: not a sound file
                return false;
            const int take = std::min(fit, left);
            const char *src = p.constData() + m_pos;
            if (!decodeChars(src, p.constData() + p.size(), take, highByte, text, nullptr))
                return false;
            m_pos += qsizetype(take) * width;
            left -= take;
        }

        QByteArray &data = m_wb.m_sstData;
        SharedString entry;
        entry.offset = quint32(data.size());
        const bool compressed = fitsCompressed(text);
        append16(data, count);
        data.append(char((flags & 0x0C) | (compressed ? 0 : 1)));
        if (flags & 0x08)
            append16(data, runs);
        if (flags & 0x04)
            append32(data, ext);
        for (QChar c : text) {
            data.append(char(c.unicode() & 0xFF));
            if (!compressed)
                data.append(char(c.unicode() >> 8));
        }
        if (!skipInto(data, qsizetype(runs) * 4 + qsizetype(ext)))
            return false;
        entry.length = quint32(data.size() - entry.offset);
        m_wb.m_sst.push_back(entry);
        return true;
    }

    const std::vector<QByteArrayView> &m_pieces;
    Workbook &m_wb;
    size_t m_piece = 0;
    qsizetype m_pos = 0;
};

bool isCellRecord(quint16 t)
{
    switch (t) {
    case rt::Blank:
    case rt::MulBlank:
    case rt::Rk:
    case rt::MulRk:
    case rt::Number:
    case rt::LabelSst:
    case rt::Label:
    case rt::RString:
    case rt::BoolErr:
    case rt::Formula:
        return true;
    default:
        return false;
    }
}

Row &rowAt(Sheet &s, quint16 index)
{
    if (s.rows.empty() || s.rows.back().index < index) {
        s.rows.push_back(Row{});
        s.rows.back().index = index;
        return s.rows.back();
    }
    auto it = std::lower_bound(s.rows.begin(), s.rows.end(), index,
                               [](const Row &r, quint16 i) { return r.index < i; });
    if (it != s.rows.end() && it->index == index)
        return *it;
    Row r;
    r.index = index;
    return *s.rows.insert(it, r);
}

void putCell(Sheet &s, quint16 row, const Cell &c)
{
    Row &r = rowAt(s, row);
    if (r.cells.empty() || r.cells.back().col < c.col) {
        r.cells.push_back(c);
        return;
    }
    auto it = std::lower_bound(r.cells.begin(), r.cells.end(), c.col,
                               [](const Cell &x, quint16 col) { return x.col < col; });
    if (it != r.cells.end() && it->col == c.col)
        *it = c;
    else
        r.cells.insert(it, c);
}

// Reads one sheet substream starting at its BOF.
bool readSheet(Reader &rd, qsizetype start, Sheet &s)
{
    quint16 type;
    qsizetype len;
    if (!rd.recordAt(start, &type, &len) || type != rt::Bof || len < 4)
        return false;
    const quint16 dt = get16(rd.stream.constData() + start + 6);
    s.hasCells = (dt == 0x0010 || dt == 0x0040);

    const char *base = rd.stream.constData();
    int depth = 0;
    qsizetype at = start;
    bool sawColInfo = false, sawCells = false;
    while (true) {
        if (!rd.recordAt(at, &type, &len))
            return false;
        const char *d = base + at + 4;
        const qsizetype next = at + 4 + len;
        if (type == rt::Bof)
            ++depth;
        const bool top = depth == 1;

        auto keep = [&] {
            Record r;
            r.type = type;
            r.nested = !top;
            r.data = QByteArray(d, len);
            s.records.push_back(std::move(r));
        };
        auto slot = [&](Record::Slot sl) {
            Record r;
            r.slot = sl;
            s.records.push_back(std::move(r));
        };

        if (!top || !s.hasCells) {
            keep();
        } else if (type == rt::Index) {
            slot(Record::Slot::Index);
        } else if (type == rt::ColInfo) {
            if (len < 10)
                return false;
            const quint16 first = get16(d), last = get16(d + 2);
            for (int c = first; c <= last && c < MaxColumns; ++c)
                s.columns[c] = ColumnInfo{get16(d + 4), get16(d + 6), get16(d + 8), true};
            if (!sawColInfo)
                slot(Record::Slot::ColInfo);
            sawColInfo = true;
        } else if (type == rt::Dimensions) {
            slot(Record::Slot::Dimensions);
        } else if (type == rt::DbCell) {
            // rebuilt at save
        } else if (type == rt::Row || isCellRecord(type)) {
            if (!sawCells)
                slot(Record::Slot::Cells);
            sawCells = true;
            if (len < 6)
                return false;
            const quint16 row = get16(d);
            const quint16 col = get16(d + 2);
            if (type == rt::Row) {
                if (len < 16)
                    return false;
                Row &r = rowAt(s, row);
                r.hasRecord = true;
                memcpy(r.record.data(), d, 16);
            } else if (type == rt::MulRk || type == rt::MulBlank) {
                const int width = type == rt::MulRk ? 6 : 2;
                const int n = int((len - 6) / width);
                if (n < 1 || col + n > MaxColumns)
                    return false;
                for (int i = 0; i < n; ++i) {
                    Cell c;
                    c.col = quint16(col + i);
                    c.xf = get16(d + 4 + i * width);
                    c.kind = type == rt::MulRk ? Cell::Rk : Cell::Blank;
                    if (type == rt::MulRk)
                        c.a = get32(d + 4 + i * width + 2);
                    putCell(s, row, c);
                }
            } else {
                if (col >= MaxColumns)
                    return false;
                Cell c;
                c.col = col;
                c.xf = get16(d + 4);
                switch (type) {
                case rt::Blank:
                    c.kind = Cell::Blank;
                    break;
                case rt::Rk:
                    if (len < 10)
                        return false;
                    c.kind = Cell::Rk;
                    c.a = get32(d + 6);
                    break;
                case rt::LabelSst:
                    if (len < 10)
                        return false;
                    c.kind = Cell::LabelSst;
                    c.a = get32(d + 6);
                    break;
                case rt::Number:
                    if (len < 14)
                        return false;
                    c.kind = Cell::Number;
                    c.a = get32(d + 6);
                    c.b = get32(d + 10);
                    break;
                default: {
                    // Kept whole, with the records that belong to it.
                    qsizetype end = next;
                    while (true) {
                        quint16 t2;
                        qsizetype l2;
                        if (!rd.recordAt(end, &t2, &l2))
                            break;
                        const bool follower = t2 == rt::Continue
                            || (type == rt::Formula
                                && (t2 == rt::ShrFmla || t2 == rt::Array || t2 == rt::Table
                                    || t2 == rt::String));
                        if (!follower)
                            break;
                        end += 4 + l2;
                    }
                    c.kind = Cell::Raw;
                    c.a = quint32(s.raw.size());
                    c.b = quint32(end - at);
                    s.raw.append(base + at, end - at);
                    putCell(s, row, c);
                    at = end;
                    continue;
                }
                }
                putCell(s, row, c);
            }
        } else {
            keep();
        }

        at = next;
        if (type == rt::Eof) {
            --depth;
            if (depth == 0)
                break;
        }
    }

    if (!s.hasCells)
        return true;
    // Every understood sheet gets the slots its rebuilt records go to.
    auto findSlot = [&](Record::Slot sl) {
        return std::find_if(s.records.begin(), s.records.end(),
                            [sl](const Record &r) { return r.slot == sl; });
    };
    auto findType = [&](quint16 t) {
        return std::find_if(s.records.begin(), s.records.end(), [t](const Record &r) {
            return r.slot == Record::Slot::None && !r.nested && r.type == t;
        });
    };
    if (findSlot(Record::Slot::Dimensions) == s.records.end()) {
        auto at2 = findSlot(Record::Slot::Cells);
        if (at2 == s.records.end())
            at2 = findType(rt::Window2);
        if (at2 == s.records.end())
            at2 = s.records.end() - 1;
        Record r;
        r.slot = Record::Slot::Dimensions;
        s.records.insert(at2, r);
    }
    if (findSlot(Record::Slot::Cells) == s.records.end()) {
        Record r;
        r.slot = Record::Slot::Cells;
        s.records.insert(findSlot(Record::Slot::Dimensions) + 1, r);
    }
    if (findSlot(Record::Slot::ColInfo) == s.records.end()) {
        Record r;
        r.slot = Record::Slot::ColInfo;
        auto dcw = findType(rt::DefColWidth);
        s.records.insert(dcw != s.records.end() ? dcw + 1 : findSlot(Record::Slot::Dimensions), r);
    }
    return true;
}

} // namespace

std::unique_ptr<Workbook> Workbook::load(QByteArray fileBytes, const QString &password, Error *error,
                                         const QString &displayName)
{
    const QString name = displayName.isEmpty() ? QStringLiteral("indicato") : displayName;
    auto notWorkbook = [&] {
        fail(error, ErrorCode::NotAWorkbook,
             QStringLiteral("Il file %1 non è una cartella di lavoro Excel 97-2003 (.xls).").arg(name));
        return nullptr;
    };
    auto oldFormat = [&] {
        fail(error, ErrorCode::OldFormat,
             QStringLiteral(
                 "Il file %1 è in un formato Excel troppo vecchio (Excel 95 o precedente): aprirlo con "
                 "Excel o LibreOffice e salvarlo come Excel 97-2003.")
                 .arg(name));
        return nullptr;
    };
    auto corrupt = [&] {
        fail(error, ErrorCode::Corrupt,
             QStringLiteral("Il file %1 è danneggiato o incompleto e non può essere letto.").arg(name));
        return nullptr;
    };
    auto unsupported = [&](const QString &what) {
        fail(error, ErrorCode::UnsupportedProtection,
             QStringLiteral(
                 "Il file %1 usa una protezione non supportata (%2): aprirlo con Excel o LibreOffice e "
                 "salvarlo di nuovo con la password.")
                 .arg(name, what));
        return nullptr;
    };

    auto wb = std::make_unique<Workbook>();
    if (!hasCompoundSignature(fileBytes)) {
        if (fileBytes.size() >= 4) {
            const quint16 t = get16(fileBytes.constData());
            if (t == rt::Bof2 || t == rt::Bof3 || t == rt::Bof4 || t == rt::Bof)
                return oldFormat();
        }
        return notWorkbook();
    }
    switch (readCompoundFile(fileBytes, wb->m_container)) {
    case CfbStatus::Ok:
        break;
    case CfbStatus::NotCompound:
        return notWorkbook();
    case CfbStatus::Corrupt:
        return corrupt();
    case CfbStatus::NoLibrary:
        fail(error, ErrorCode::FileUnreadable,
             QStringLiteral(
                 "Impossibile leggere il file %1: manca la libreria libgsf (pacchetto libgsf-1-114).")
                 .arg(name));
        return nullptr;
    }
    fileBytes = QByteArray(); // the streams are copied out; the file's bytes are not needed any more

    CfbEntry *entry = wb->m_container.find(QStringLiteral("Workbook"));
    if (!entry || entry->isStorage) {
        if (wb->m_container.find(QStringLiteral("Book")))
            return oldFormat();
        if (wb->m_container.find(QStringLiteral("EncryptedPackage")))
            return unsupported(QStringLiteral("cartella di lavoro .xlsx cifrata"));
        return notWorkbook();
    }
    QByteArray stream = std::move(entry->data);
    entry->data.clear();

    Error dummy;
    Reader rd{stream, name, error ? error : &dummy};
    quint16 type;
    qsizetype len;
    if (!rd.recordAt(0, &type, &len) || type != rt::Bof || len < 4)
        return stream.size() >= 2 && get16(stream.constData()) == rt::Bof ? corrupt() : notWorkbook();
    const quint16 version = get16(stream.constData() + 4);
    if (version != 0x0600)
        return version < 0x0600 ? oldFormat() : notWorkbook();

    // Decryption: FILEPASS sits near the start of the globals, before anything it protects.
    {
        qsizetype at = 0;
        int seen = 0;
        while (rd.recordAt(at, &type, &len) && seen++ < 8) {
            const qsizetype next = at + 4 + len;
            if (type == rt::FilePass) {
                FilePass fp;
                switch (parseFilePass(stream.mid(at + 4, len), fp)) {
                case FilePassType::XorObfuscation:
                    return unsupported(QStringLiteral("offuscamento XOR"));
                case FilePassType::UnsupportedRc4:
                    return unsupported(QStringLiteral("cifratura RC4 di tipo sconosciuto"));
                case FilePassType::Malformed:
                    return corrupt();
                case FilePassType::Rc4:
                    break;
                }
                std::optional<BlockKeys> keys = BlockKeys::unlock(fp, password);
                if (!keys) // files protected only against changes carry this built-in password
                    keys = BlockKeys::unlock(fp, QStringLiteral("VelvetSweatshop"));
                if (!keys) {
                    fail(error, ErrorCode::WrongPassword,
                         QStringLiteral("La password non è corretta: il file %1 non può essere aperto.")
                             .arg(name));
                    return nullptr;
                }
                cryptWorkbookStream(stream, next, *keys);
                wb->m_readEncryption = fp.kind == CipherKind::Rc4Standard ? QStringLiteral("RC4")
                                                                          : QStringLiteral("RC4 CryptoAPI");
                break;
            }
            if (type == rt::Eof)
                break;
            at = next;
        }
    }

    // Globals.
    struct SheetEntry
    {
        quint32 pos;
        quint8 state, type;
        QString name;
    };
    std::vector<SheetEntry> entries;
    std::vector<QByteArrayView> sstPieces;
    qsizetype at = 0;
    bool sawSheets = false;
    while (true) {
        if (!rd.recordAt(at, &type, &len))
            return corrupt();
        const char *d = stream.constData() + at + 4;
        qsizetype next = at + 4 + len;
        Record r;
        r.type = type;
        if (type == rt::FilePass) {
            // dropped: a save writes its own
        } else if (type == rt::BoundSheet) {
            if (len < 8)
                return corrupt();
            SheetEntry e{get32(d), quint8(quint8(d[4]) & 0x03), quint8(d[5]), QString()};
            if (!decodeUnicodeString(d + 6, d + len, true, e.name))
                return corrupt();
            entries.push_back(e);
            if (!sawSheets) {
                r.slot = Record::Slot::BoundSheets;
                wb->m_globals.push_back(r);
            }
            sawSheets = true;
        } else if (type == rt::Sst) {
            sstPieces.emplace_back(d, len); // views into the stream, which outlives the parse
            quint16 t2;
            qsizetype l2;
            while (rd.recordAt(next, &t2, &l2) && t2 == rt::Continue) {
                sstPieces.emplace_back(stream.constData() + next + 4, l2);
                next += 4 + l2;
            }
            r.slot = Record::Slot::Sst;
            wb->m_globals.push_back(r);
        } else if (type == rt::ExtSst) {
            r.slot = Record::Slot::ExtSst;
            wb->m_globals.push_back(r);
        } else {
            r.data = QByteArray(d, len);
            wb->m_globals.push_back(std::move(r));
        }
        at = next;
        if (type == rt::Eof)
            break;
    }
    if (entries.empty())
        return corrupt();
    if (!sstPieces.empty()) {
        SstParser sst(sstPieces, *wb);
        if (!sst.parse())
            return corrupt();
    } else {
        // Every workbook we write carries a table, even an empty one.
        auto eof = wb->m_globals.end() - 1;
        Record r;
        r.slot = Record::Slot::Sst;
        eof = wb->m_globals.insert(eof, r);
        r.slot = Record::Slot::ExtSst;
        wb->m_globals.insert(eof + 1, r);
    }

    for (const Record &g : wb->m_globals) {
        if (g.type == rt::Window1 && g.slot == Record::Slot::None && g.data.size() >= 12)
            wb->m_activeSheet = get16(g.data.constData() + 10);
    }

    {
        // Two sheets cannot start at the same place.
        std::vector<quint32> starts;
        for (const SheetEntry &e : entries)
            starts.push_back(e.pos);
        std::sort(starts.begin(), starts.end());
        if (std::adjacent_find(starts.begin(), starts.end()) != starts.end())
            return corrupt();
    }
    for (const SheetEntry &e : entries) {
        Sheet s;
        s.name = e.name;
        s.state = e.state;
        s.type = e.type;
        if (!readSheet(rd, qsizetype(e.pos), s))
            return corrupt();
        wb->m_sheets.push_back(std::move(s));
    }
    if (wb->m_activeSheet >= int(wb->m_sheets.size()))
        wb->m_activeSheet = 0;
    // Cells must point into the shared-string table.
    for (const Sheet &s : wb->m_sheets) {
        for (const Row &r : s.rows) {
            for (const Cell &c : r.cells) {
                if (c.kind == Cell::LabelSst && c.a >= wb->m_sst.size())
                    return corrupt();
            }
        }
    }
    // Summary properties kept in an encrypted stream cannot be carried over with a new key.
    auto &top = wb->m_container.entries;
    top.erase(std::remove_if(top.begin(), top.end(),
                             [](const CfbEntry &e) { return e.name == QLatin1String("encryption"); }),
              top.end());
    return wb;
}

} // namespace gestione::xls
