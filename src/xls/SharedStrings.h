#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "BiffRecords.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gestione::xls {

class RecordWriter;

// The shared-string table (SST): read from the SST record and its CONTINUE records, written back the
// same way. Each string is kept encoded and unsplit, header and formatting runs and phonetic data
// included, so that rich text survives a save untouched: where it lies whole in one record, in the
// bytes it was read from (which must outlive the table), otherwise joined in a buffer of its own.
// When the records read hold the strings and nothing else, a save carries them over as they were
// and appends the strings added since, so that a big table costs a copy rather than a rebuild.
class SharedStrings
{
public:
    // Marks a string that no cell uses in the index map given to write().
    static constexpr quint32 Unused = 0xFFFFFFFFu;

    // Reads the table from the SST record and its CONTINUE records as they lie in the stream, in the
    // clear (a string's characters go on in the next record with a fresh option byte). False when
    // the data are not a table.
    bool read(QByteArrayView framed);

    quint32 size() const { return quint32(m_entries.size()); }
    // The strings read from the file; those added later follow them.
    quint32 readCount() const { return m_readCount; }
    qsizetype byteSize() const { return m_bytes; }
    // The string as stored: header, characters, formatting runs, phonetic data. Empty past the end.
    QByteArrayView encoded(quint32 index) const
    {
        if (index >= m_entries.size())
            return QByteArrayView();
        const Entry &e = m_entries[index];
        if (e.length & InRead)
            return QByteArrayView(m_read + e.offset, e.length & ~InRead);
        return QByteArrayView(m_data.constData() + e.offset, e.length);
    }
    // Asks the memory for where a string is, then for the string itself, ahead of a walk that
    // reads many; each is worth it only once the one before has arrived.
    void prefetchEntry(quint32 index) const
    {
        if (index < m_entries.size())
            __builtin_prefetch(&m_entries[index]);
    }
    void prefetchString(quint32 index) const
    {
        if (index < m_entries.size()) {
            const Entry &e = m_entries[index];
            __builtin_prefetch(((e.length & InRead) ? m_read : m_data.constData()) + e.offset);
        }
    }
    QString text(quint32 index) const;
    // The text into a buffer the caller reuses; left empty past the end.
    void textInto(quint32 index, QString &out) const;
    // The text in UTF-8, straight from the stored characters when they are all ASCII in the one-byte
    // form (the usual), else converted into scratch. Inline, as an export asks it of every string.
    QByteArrayView utf8(quint32 index, QByteArray &scratch) const
    {
        const QByteArrayView e = encoded(index);
        if (e.size() >= 3 && !(quint8(e[2]) & (strflag::HighByte | strflag::RichText | strflag::Phonetic))) {
            const qsizetype count = get16(e.constData());
            if (3 + count <= e.size()) {
                const QByteArrayView chars = e.sliced(3, count);
                if (isAscii(chars))
                    return chars;
            }
        }
        scratch = text(index).toUtf8();
        return scratch;
    }
    // The index of a plain string with that text, added when there is none.
    quint32 add(const QString &text);

    // Writes SST and its CONTINUE records with the strings whose entry in newIndex is not Unused, in
    // table order; `references` is the number of cells that use them. Returns the data of the EXTSST
    // record that goes with them. The records read are carried over (and the strings added appended
    // after them) when every string read keeps its number and they were whole; the bytes are the same
    // as if each string had been written again.
    QByteArray write(RecordWriter &out, const std::vector<quint32> &newIndex, quint32 references) const;

private:
    // No byte with the high bit set; eight at a time, since an export asks it of every string.
    static bool isAscii(QByteArrayView chars)
    {
        const char *p = chars.constData();
        const qsizetype n = chars.size();
        quint64 seen = 0;
        if (n >= 8) {
            quint64 word;
            for (qsizetype i = 0; i + 8 < n; i += 8) {
                std::memcpy(&word, p + i, 8);
                seen |= word;
            }
            std::memcpy(&word, p + n - 8, 8); // the last eight, over some already seen
            seen |= word;
        } else {
            for (qsizetype i = 0; i < n; ++i)
                seen |= quint8(p[i]);
        }
        return !(seen & 0x8080808080808080ull);
    }

    class Reader;
    class Writer;
    // Where a string is: in the bytes it was read from, or in m_data.
    static constexpr quint32 InRead = 0x80000000u;
    // Room kept for strings added after a read, and the adds made by a pass over the table before
    // an index is built.
    static constexpr quint32 AddRoom = 64;
    static constexpr int LinearAdds = 4;
    struct Entry
    {
        quint32 offset = 0;
        quint32 length = 0; // with InRead
    };
    void addEntry(quint32 offset, quint32 length);
    void noteRecords(const std::vector<QByteArrayView> &parts, QByteArrayView framed);
    bool canCarryOver(const std::vector<quint32> &newIndex) const;
    // Where string `index` (one read) starts, counted from the first byte of m_framed.
    quint32 framedOffset(quint32 index) const;
    QByteArrayView recordData(size_t record) const;

    const char *m_read = nullptr; // the first part read
    // The records read, when they can be carried over: the SST and CONTINUE records framed, where
    // each begins in it, and where the strings that run across records begin (by index).
    QByteArrayView m_framed;
    std::vector<quint32> m_recordAt;
    std::vector<std::pair<quint32, quint32>> m_joinedAt;
    quint32 m_readCount = 0;
    qsizetype m_bytes = 0;
    QByteArray m_data;
    std::vector<Entry> m_entries;
    // The strings by their bytes, for add() once it is called often: open addressing over their
    // numbers (plus one, 0 for an empty slot), 4 bytes a slot rather than a copy of each string.
    std::vector<quint32> m_slots;
    int m_adds = 0;
    void buildIndex(size_t slotCount);
    void indexEntry(quint32 index);
};

} // namespace gestione::xls
