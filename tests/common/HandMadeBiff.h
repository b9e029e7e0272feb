#pragma once

// BIFF8 by hand for the engine's tests: records framed, a Workbook stream of one sheet, a compound file
// around it; and the records of a plain stream walked back, with the offsets they carry checked.
#include "BiffRecords.h"
#include "CompoundFile.h"
#include "RecordWriter.h"
#include "SharedStrings.h"

#include <QBuffer>
#include <QDebug>
#include <QList>

#include <algorithm>
#include <map>
#include <vector>

namespace gestione::test {

using namespace gestione::xls;

// A record as the writer frames it: a body past MaxRecordData goes on in CONTINUE records.
inline QByteArray record(quint16 type, const QByteArray &data)
{
    QByteArray r;
    RecordWriter(r).write(type, data);
    return r;
}

// A record framed as it is, however long its data.
inline QByteArray framedRecord(quint16 type, const QByteArray &data)
{
    QByteArray r;
    append16(r, type);
    append16(r, quint16(data.size()));
    return r + data;
}

// A record whose data go on in CONTINUE records, cut where given (each part as it stands).
inline QByteArray continued(quint16 type, const QList<QByteArray> &parts)
{
    QByteArray r = record(type, parts.first());
    for (qsizetype i = 1; i < parts.size(); ++i)
        r += record(rt::Continue, parts[i]);
    return r;
}

// Cell-table records: ROW, NUMBER and LABELSST at default format, DBCELL (its offsets left out).
inline QByteArray rowRecord(int row)
{
    QByteArray d;
    for (int v : {row, 0, 1, 255, 0, 0})
        append16(d, quint16(v));
    append32(d, 0x000F0100);
    return record(rt::Row, d);
}

// What every cell record begins with: its row, its column and the default format.
inline QByteArray cellStart(int row, int col)
{
    QByteArray d;
    append16(d, quint16(row));
    append16(d, quint16(col));
    append16(d, 15);
    return d;
}

inline QByteArray numberRecord(int row, int col, double value)
{
    return record(rt::Number, cellStart(row, col) + QByteArray(reinterpret_cast<const char *>(&value), 8));
}

inline QByteArray labelSstRecord(int row, int col, quint32 index)
{
    QByteArray d = cellStart(row, col);
    append32(d, index);
    return record(rt::LabelSst, d);
}

inline QByteArray dbCellRecord(int back)
{
    QByteArray d;
    append32(d, quint32(back));
    return record(rt::DbCell, d);
}

// A BIFF8 Workbook stream: globals with one sheet "A" (and the given records before their EOF), then
// the sheet with the given records.
inline QByteArray biff8Stream(const QByteArray &sheetRecords, const QByteArray &globalRecords = QByteArray())
{
    QByteArray globals = record(rt::Bof, QByteArray::fromHex("00060500bb0dcc070000000006000000"));
    const qsizetype boundAt = globals.size();
    globals += record(rt::BoundSheet,
                      QByteArray::fromHex("00000000"
                                          "0000"
                                          "010041"));
    globals += globalRecords + record(rt::Eof, QByteArray());
    // The sheet's BOF comes right after the globals.
    set32(globals.data() + boundAt + 4, quint32(globals.size()));
    return globals + record(rt::Bof, QByteArray::fromHex("00061000bb0dcc070000000006000000")) + sheetRecords
        + record(rt::Eof, QByteArray());
}

// A plain compound file holding the given streams.
inline QByteArray compoundOf(std::vector<CfbEntry> entries)
{
    CompoundFile cf;
    cf.entries = std::move(entries);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    return writeCompoundFile(&out, cf, QString(), nullptr) ? out.data() : QByteArray();
}

// A plain compound file around a Workbook stream.
inline QByteArray compoundOf(const QByteArray &workbookStream)
{
    return compoundOf({CfbEntry{QStringLiteral("Workbook"), false, workbookStream, {}, {}}});
}

// A plain workbook of one sheet whose cell table is the given records, after INDEX, DEFCOLWIDTH and
// DIMENSIONS; with a shared-string table and an empty EXTSST when the table's framed records are given.
inline QByteArray handMadeFile(const QByteArray &table, const QByteArray &sst = QByteArray())
{
    const QByteArray sheet = record(rt::Index, QByteArray(16, '\0'))
        + record(rt::DefColWidth, QByteArray::fromHex("0800")) + record(rt::Dimensions, QByteArray(14, '\0'))
        + table + record(rt::Window2, QByteArray::fromHex("b606000000004000000000000000000000000000"));
    return compoundOf(biff8Stream(
        sheet, sst.isEmpty() ? QByteArray() : sst + record(rt::ExtSst, QByteArray::fromHex("0800"))));
}

// The Workbook stream of a file; empty when there is none.
inline QByteArray workbookStreamOf(const QByteArray &file)
{
    CompoundFile cf;
    if (!readCompoundFile(file, cf, QString(), nullptr) || !cf.find(QStringLiteral("Workbook")))
        return QByteArray();
    return cf.find(QStringLiteral("Workbook"))->data;
}

// One record of a plain stream: where its header stands, its type and its data.
struct Rec
{
    qsizetype at;
    quint16 type;
    QByteArray data;
};

// The records of a plain stream, up to its padding.
inline std::vector<Rec> records(const QByteArray &stream)
{
    std::vector<Rec> out;
    qsizetype at = 0;
    while (at + 4 <= stream.size()) {
        const quint16 t = get16(stream.constData() + at), l = get16(stream.constData() + at + 2);
        if (t == 0 && l == 0)
            break;
        out.push_back({at, t, stream.mid(at + 4, l)});
        at += 4 + l;
    }
    return out;
}

// The row blocks of a plain stream, sheet after sheet: the bytes from a block's first ROW to the end
// of its DBCELL.
inline QList<QByteArray> rowBlocks(const QByteArray &stream)
{
    QList<QByteArray> out;
    qsizetype start = -1;
    for (const Rec &r : records(stream)) {
        if (start < 0 && r.type == rt::Row)
            start = r.at;
        if (start >= 0 && r.type == rt::DbCell) {
            out.append(stream.mid(start, r.at + 4 + r.data.size() - start));
            start = -1;
        }
    }
    return out;
}

// The shared strings of a plain stream as the records hold them: SST and its CONTINUE records,
// framed, then EXTSST with its stream positions counted from the SST.
inline QByteArray sstRecordsOf(const QByteArray &stream)
{
    QByteArray out;
    qsizetype sstAt = -1;
    bool inTable = false;
    for (const Rec &r : records(stream)) {
        if (r.type == rt::Sst) {
            sstAt = r.at;
            inTable = true;
        } else if (r.type != rt::Continue) {
            inTable = false;
        }
        if (inTable)
            out += stream.mid(r.at, 4 + r.data.size());
        if (r.type == rt::ExtSst) {
            QByteArray ext = r.data;
            for (qsizetype at = 2; at + 8 <= ext.size(); at += 8)
                set32(ext.data() + at, quint32(get32(ext.constData() + at) - sstAt));
            out += "|" + ext;
        }
    }
    return out;
}

// The offsets a plain stream carries point where they should: each BOUNDSHEET at its sheet's BOF,
// each INDEX at DEFCOLWIDTH and at its DBCELLs, each DBCELL back at its first ROW and at the first
// cell of each of its rows. Returns how many INDEX records there were, -1 (with a warning) at the
// first offset astray.
inline int verifyOffsets(const QByteArray &stream)
{
    const std::vector<Rec> recs = records(stream);
    std::map<qsizetype, quint16> typeAt;
    for (const Rec &r : recs)
        typeAt[r.at] = r.type;
    auto isCell = [](quint16 t) {
        return t == rt::LabelSst || t == rt::Number || t == rt::Rk || t == rt::MulRk || t == rt::Blank
            || t == rt::MulBlank || t == rt::Formula || t == rt::BoolErr || t == rt::Label;
    };
    int indexes = 0;
    for (const Rec &r : recs) {
        if (r.type == rt::BoundSheet && typeAt[get32(r.data.constData())] != rt::Bof) {
            qWarning() << "BOUNDSHEET points elsewhere" << r.at;
            return -1;
        }
        if (r.type != rt::Index)
            continue;
        ++indexes;
        if (typeAt[get32(r.data.constData() + 12)] != rt::DefColWidth) {
            qWarning() << "INDEX misses DEFCOLWIDTH" << r.at;
            return -1;
        }
        const int blocks = int((r.data.size() - 16) / 4);
        for (int b = 0; b < blocks; ++b) {
            const qsizetype db = get32(r.data.constData() + 16 + 4 * b);
            if (typeAt[db] != rt::DbCell) {
                qWarning() << "INDEX entry" << b << "misses its DBCELL";
                return -1;
            }
            // DBCELL's first field: from the block's first ROW to the DBCELL itself.
            const qsizetype firstRow = db - get32(stream.constData() + db + 4);
            if (typeAt[firstRow] != rt::Row) {
                qWarning() << "DBCELL at" << db << "misses its first ROW";
                return -1;
            }
            // Its other fields: from the second ROW (a ROW record is 20 bytes long) to the row's first
            // cell, then from each first cell to the next.
            qsizetype at = firstRow + 20;
            const quint16 length = get16(stream.constData() + db + 2);
            for (int i = 0; 4 + 2 * (i + 1) <= length; ++i) {
                at += get16(stream.constData() + db + 8 + 2 * i);
                if (!isCell(typeAt[at])) {
                    qWarning() << "DBCELL at" << db << "row" << i << "points at" << typeAt[at];
                    return -1;
                }
            }
        }
    }
    return indexes;
}

// Each EXTSST bucket of a plain stream points at the start of its string, inside an SST or CONTINUE
// record whose header is where the bucket says. Empty when they do, else what is wrong.
inline QString bucketFaults(const QByteArray &stream, const SharedStrings &strings)
{
    const std::vector<Rec> recs = records(stream);
    std::map<qsizetype, quint16> typeAt;
    for (const Rec &r : recs)
        typeAt[r.at] = r.type;
    auto ext = std::find_if(recs.begin(), recs.end(), [](const Rec &r) { return r.type == rt::ExtSst; });
    if (ext == recs.end())
        return QStringLiteral("no EXTSST");
    const quint16 perBucket = get16(ext->data.constData());
    const qsizetype buckets = (ext->data.size() - 2) / 8;
    if (buckets != std::min<qsizetype>(128, (strings.size() + perBucket - 1) / perBucket))
        return QStringLiteral("%1 buckets of %2 for %3 strings")
            .arg(buckets)
            .arg(perBucket)
            .arg(strings.size());
    for (qsizetype b = 0; b < buckets; ++b) {
        const qsizetype ib = get32(ext->data.constData() + 2 + 8 * b);
        const qsizetype record = ib - get16(ext->data.constData() + 6 + 8 * b);
        const auto t = typeAt.find(record);
        if (t == typeAt.end() || (t->second != rt::Sst && t->second != rt::Continue)
            || ib >= record + 4 + get16(stream.constData() + record + 2))
            return QStringLiteral("bucket %1 is not inside the record it names").arg(b);
        const QByteArrayView expected = strings.encoded(quint32(b * perBucket));
        if (QByteArrayView(stream).sliced(ib, 3) != expected.first(3))
            return QStringLiteral("bucket %1 is not at string %2").arg(b).arg(b * perBucket);
    }
    return QString();
}

} // namespace gestione::test
