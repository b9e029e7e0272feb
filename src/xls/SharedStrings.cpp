// The shared-string table: reading it across SST and its CONTINUE records into the unsplit form,
// and writing it back split again, with the bucket positions of EXTSST.
#include "SharedStrings.h"

#include "BiffRecords.h"
#include "RecordWalk.h"
#include "RecordWriter.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>

namespace gestione::xls {

// Walks the strings of the table part by part; most lie inside one part and are copied as they are,
// the others are joined again.
class SharedStrings::Reader
{
public:
    Reader(const std::vector<QByteArrayView> &parts, SharedStrings &table)
        : m_parts(parts)
        , m_in(parts)
        , m_table(table)
    { }

    bool read()
    {
        if (m_parts.empty() || m_parts[0].size() < 8)
            return false;
        const quint32 unique = get32(m_parts[0].constData() + 4);
        m_table.m_read = m_parts[0].constData();
        m_in.skip(8);
        // with room for the strings a run adds, so that the first of them does not move the table
        m_table.m_entries.reserve(std::min<quint32>(unique, 1u << 20) + AddRoom);
        quint32 i = 0;
        while (i < unique) {
            if (m_in.atEnd())
                break; // some writers overstate the count
            i += copyWhole(unique - i);
            if (i == unique || m_in.rest().isEmpty())
                continue;
            m_table.m_joinedAt.emplace_back(m_table.size(),
                                            quint32(m_in.rest().constData() - m_table.m_read));
            if (!joinParts())
                return false;
            ++i;
        }
        m_whole = m_in.atEnd();
        return true;
    }

    // Nothing but strings in the records read.
    bool whole() const { return m_whole; }

private:
    // The strings that lie whole in the current part, up to `most`, kept where they are; returns how
    // many. The bulk of a table, read header by header.
    quint32 copyWhole(quint32 most)
    {
        const QByteArrayView rest = m_in.rest();
        const char *const begin = rest.constData();
        const char *const end = begin + rest.size();
        const char *p = begin;
        quint32 n = 0;
        StringHeader h;
        while (n < most && parseStringHeader(p, end, false, h) && h.totalBytes() <= end - p) {
            m_table.addEntry(quint32(p - m_table.m_read), quint32(h.totalBytes()) | InRead);
            p += h.totalBytes();
            ++n;
        }
        m_in.skip(p - begin);
        return n;
    }

    // A string that runs into the next parts, joined: its header, its characters in the width they
    // need, its formatting runs and phonetic data.
    bool joinParts()
    {
        StringHeader h;
        if (!m_in.readHeader(h) || h.phonetic > (1u << 24))
            return false;
        QString text;
        if (!m_in.readChars(h, text))
            return false;
        const qsizetype offset = m_table.m_data.size();
        appendEncoded(h, text);
        const qsizetype tail = h.tailBytes();
        m_table.m_data.resize(m_table.m_data.size() + tail);
        if (!m_in.readBytes(m_table.m_data.data() + m_table.m_data.size() - tail, tail))
            return false;
        m_table.addEntry(quint32(offset), quint32(m_table.m_data.size() - offset));
        return true;
    }

    // The header again, with the width the joined characters need, and the characters.
    void appendEncoded(const StringHeader &h, const QString &text)
    {
        QByteArray &data = m_table.m_data;
        const bool compressed = fitsCompressed(text);
        append16(data, quint16(h.count));
        data.append(
            char((h.flags & (strflag::RichText | strflag::Phonetic)) | (compressed ? 0 : strflag::HighByte)));
        if (h.flags & strflag::RichText)
            append16(data, h.runs);
        if (h.flags & strflag::Phonetic)
            append32(data, h.phonetic);
        appendChars(data, text, compressed);
    }

    const std::vector<QByteArrayView> &m_parts;
    ContinuedReader m_in;
    SharedStrings &m_table;
    bool m_whole = false;
};

// Fills SST and CONTINUE records up to their size: a string's header and first character stay
// together, its characters may go on in the next record behind an option byte, formatting runs are
// never cut. Every so many strings, where one starts is noted for EXTSST.
class SharedStrings::Writer
{
public:
    explicit Writer(RecordWriter &out, quint32 unique)
        : m_out(out)
        , m_perBucket(std::max<quint32>(8, (unique + 127) / 128))
    {
        m_record.reserve(MaxRecordData);
    }

    quint32 perBucket() const { return m_perBucket; }

    // A new table: its SST record begins.
    void start(quint32 references, quint32 unique)
    {
        append32(m_record, references);
        append32(m_record, unique);
    }

    // Goes on after `written` strings, in a record that holds `data` so far (the SST itself when
    // `first`), with the buckets of the strings before.
    void resume(QByteArrayView data, bool first, quint32 written, const QByteArray &buckets)
    {
        m_record.append(data.constData(), data.size());
        m_first = first;
        m_written = written;
        m_buckets = buckets;
    }

    void writeString(QByteArrayView encoded)
    {
        StringHeader h;
        parseStringHeader(encoded.constData(), encoded.constData() + encoded.size(), false, h);
        m_at = encoded.constData();
        if (room() < h.size + std::min<qsizetype>(h.charBytes(), h.charWidth()))
            flush();
        noteBucket();
        copy(h.size);
        writeChars(h);
        const qsizetype runs = qsizetype(h.runs) * 4;
        copyInUnits(runs, 4);
        copyInUnits(encoded.size() - h.size - h.charBytes() - runs, 1); // phonetic data anywhere
    }

    // The last record, and the data of EXTSST.
    QByteArray finish()
    {
        flush();
        QByteArray extSst;
        append16(extSst, quint16(m_perBucket));
        extSst.append(m_buckets);
        return extSst;
    }

private:
    qsizetype room() const { return qsizetype(MaxRecordData) - m_record.size(); }

    void flush()
    {
        m_out.write(m_first ? rt::Sst : rt::Continue, m_record);
        m_first = false;
        m_record.clear();
    }

    void copy(qsizetype n)
    {
        m_record.append(m_at, n);
        m_at += n;
    }

    // Where the string starts in the stream and in its record (header counted).
    void noteBucket()
    {
        if (m_written++ % m_perBucket != 0)
            return;
        append32(m_buckets, quint32(m_out.pos() + 4 + m_record.size()));
        append16(m_buckets, quint16(4 + m_record.size()));
        append16(m_buckets, 0);
    }

    void writeChars(const StringHeader &h)
    {
        const int width = h.charWidth();
        const char option = char(h.flags & strflag::HighByte);
        qsizetype left = h.charBytes();
        while (left > 0) {
            const qsizetype take = std::min(left, (room() / width) * width);
            if (take == 0) {
                flush();
                m_record.append(option);
                continue;
            }
            copy(take);
            left -= take;
            if (left > 0) {
                flush();
                m_record.append(option);
            }
        }
    }

    // Copies n bytes, going on in a new CONTINUE where the record is full, never splitting a unit.
    void copyInUnits(qsizetype n, qsizetype unit)
    {
        while (n > 0) {
            const qsizetype take = std::min(n, (room() / unit) * unit);
            if (take == 0) {
                flush();
                continue;
            }
            copy(take);
            n -= take;
        }
    }

    RecordWriter &m_out;
    const quint32 m_perBucket;
    QByteArray m_record;
    QByteArray m_buckets;
    const char *m_at = nullptr;
    quint32 m_written = 0;
    bool m_first = true;
};

bool SharedStrings::read(QByteArrayView framed)
{
    RecordWalk walk(framed);
    if (!walk.next())
        return false;
    const std::vector<QByteArrayView> parts = walk.parts();
    Reader reader(parts, *this);
    const bool ok = reader.read();
    m_readCount = size();
    if (ok && reader.whole() && walk.whole())
        noteRecords(parts, framed);
    return ok;
}

// Keeps where the records are when each is short enough to be written again as it is.
void SharedStrings::noteRecords(const std::vector<QByteArrayView> &parts, QByteArrayView framed)
{
    std::vector<quint32> starts;
    for (QByteArrayView part : parts) {
        if (part.size() > MaxRecordData)
            return;
        starts.push_back(quint32(part.constData() - 4 - framed.constData())); // its header's place
    }
    m_framed = framed;
    m_recordAt = std::move(starts);
}

bool SharedStrings::canCarryOver(const std::vector<quint32> &newIndex) const
{
    if (m_recordAt.empty() || newIndex.size() < m_readCount)
        return false;
    for (quint32 i = 0; i < m_readCount; ++i) {
        if (newIndex[i] != i)
            return false;
    }
    return true;
}

quint32 SharedStrings::framedOffset(quint32 index) const
{
    const Entry &e = m_entries[index];
    if (e.length & InRead)
        return 4 + e.offset;
    const auto it
        = std::lower_bound(m_joinedAt.begin(), m_joinedAt.end(), index,
                           [](const std::pair<quint32, quint32> &j, quint32 i) { return j.first < i; });
    return 4 + it->second;
}

QByteArrayView SharedStrings::recordData(size_t record) const
{
    const qsizetype at = m_recordAt[record];
    return m_framed.sliced(at + 4, get16(m_framed.constData() + at + 2));
}

void SharedStrings::addEntry(quint32 offset, quint32 length)
{
    m_entries.push_back(Entry{offset, length});
    m_bytes += length & ~InRead;
}

QString SharedStrings::text(quint32 index) const
{
    QString out;
    textInto(index, out);
    return out;
}

void SharedStrings::textInto(quint32 index, QString &out) const
{
    const QByteArrayView e = encoded(index);
    if (e.isEmpty()) {
        out.resize(0);
        return;
    }
    decodeUnicodeString(e.constData(), e.constData() + e.size(), false, out);
}

namespace {

size_t slotOf(QByteArrayView bytes, size_t slotCount)
{
    return qHash(bytes, 0) & (slotCount - 1);
}

} // namespace

void SharedStrings::buildIndex(size_t slotCount)
{
    m_slots.assign(slotCount, 0);
    for (quint32 i = 0; i < m_entries.size(); ++i)
        indexEntry(i);
}

void SharedStrings::indexEntry(quint32 index)
{
    // Filled to three quarters at most; an earlier equal string stays first along the probe.
    if ((size_t(index) + 1) * 4 > m_slots.size() * 3) {
        buildIndex(m_slots.size() * 2);
        return;
    }
    size_t slot = slotOf(encoded(index), m_slots.size());
    while (m_slots[slot] != 0)
        slot = (slot + 1) & (m_slots.size() - 1);
    m_slots[slot] = index + 1;
}

quint32 SharedStrings::add(const QString &text)
{
    const QByteArray encoded = encodeUnicodeString(text);
    // A plain entry with the same bytes is the same string. For the office's few edits a pass over
    // the table is cheaper than an index of it (it reads the lengths, and the bytes of the strings
    // as long); a run of adds builds the index.
    if (m_slots.empty() && ++m_adds > LinearAdds) {
        size_t slotCount = 1024;
        while (slotCount * 3 < (m_entries.size() + 1) * 4)
            slotCount *= 2;
        buildIndex(slotCount);
    }
    if (!m_slots.empty()) {
        for (size_t slot = slotOf(encoded, m_slots.size()); m_slots[slot] != 0;
             slot = (slot + 1) & (m_slots.size() - 1)) {
            if (this->encoded(m_slots[slot] - 1) == QByteArrayView(encoded))
                return m_slots[slot] - 1;
        }
    } else {
        // lengths first: most strings differ in theirs, and a table may hold a million
        const quint32 length = quint32(encoded.size());
        for (quint32 i = 0; i < m_entries.size(); ++i) {
            if ((m_entries[i].length & ~InRead) == length && this->encoded(i) == QByteArrayView(encoded))
                return i;
        }
    }
    if (m_entries.size() == m_entries.capacity())
        m_entries.reserve(m_entries.size() + m_entries.size() / 8 + AddRoom); // not twice a big table
    addEntry(quint32(m_data.size()), quint32(encoded.size()));
    m_data.append(encoded);
    const quint32 index = quint32(m_entries.size() - 1);
    if (!m_slots.empty())
        indexEntry(index);
    return index;
}

QByteArray SharedStrings::write(RecordWriter &out, const std::vector<quint32> &newIndex,
                                quint32 references) const
{
    const quint32 unique
        = quint32(std::count_if(newIndex.begin(), newIndex.end(), [](quint32 i) { return i != Unused; }));
    Writer writer(out, unique);
    quint32 from = 0;
    if (canCarryOver(newIndex)) {
        // The buckets of the strings read, from where they lie: they keep their place in their
        // records, and the records theirs after the start of the table.
        const qsizetype sstAt = out.pos();
        QByteArray buckets;
        for (quint32 i = 0; i < m_readCount; i += writer.perBucket()) {
            const quint32 at = framedOffset(i);
            const quint32 record = *(std::upper_bound(m_recordAt.begin(), m_recordAt.end(), at) - 1);
            append32(buckets, quint32(sstAt + at));
            append16(buckets, quint16(at - record));
            append16(buckets, 0);
        }
        QByteArray first = recordData(0).toByteArray();
        set32(first.data(), references);
        set32(first.data() + 4, unique);
        const size_t last = m_recordAt.size() - 1;
        if (last == 0) {
            writer.resume(first, true, m_readCount, buckets);
        } else {
            out.write(rt::Sst, first);
            out.writeFramed(m_framed.sliced(m_recordAt[1], m_recordAt[last] - m_recordAt[1]));
            // the strings added go on in the last record
            writer.resume(recordData(last), false, m_readCount, buckets);
        }
        from = m_readCount;
    } else {
        writer.start(references, unique);
    }
    for (quint32 i = from; i < m_entries.size() && i < newIndex.size(); ++i) {
        if (newIndex[i] != Unused)
            writer.writeString(encoded(i));
    }
    return writer.finish();
}

} // namespace gestione::xls
