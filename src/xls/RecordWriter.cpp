#include "RecordWriter.h"

#include "BiffRecords.h"
#include "RecordWalk.h"

#include <cstring>

namespace gestione::xls {

char *RecordWriter::begin(quint16 type, qsizetype n)
{
    m_pending = m_out.size();
    m_out.resize(m_pending + 4 + n);
    char *p = m_out.data() + m_pending;
    set16(p, type);
    set16(p + 2, quint16(n));
    std::memset(p + 4, 0, size_t(n));
    return p + 4;
}

void RecordWriter::commit()
{
    if (m_pending < 0)
        return;
    char *p = m_out.data() + m_pending;
    const quint16 type = get16(p);
    const qsizetype n = get16(p + 2);
    if (m_cipher) {
        const qsizetype skip = clearPrefix(type, n);
        m_cipher->apply(reinterpret_cast<std::uint8_t *>(p + 4 + skip), m_pending + 4 + skip, n - skip);
    }
    m_pending = -1;
}

void RecordWriter::write(quint16 type, QByteArrayView data, const std::vector<quint16> &partSizes)
{
    qsizetype sum = 0;
    for (quint16 n : partSizes)
        sum += n;
    const bool asRead = !partSizes.empty() && sum == data.size();
    qsizetype from = 0;
    size_t part = 0;
    do {
        const qsizetype n = asRead ? partSizes[part] : std::min<qsizetype>(MaxRecordData, data.size() - from);
        char *d = begin(part == 0 ? type : rt::Continue, n);
        if (n > 0)
            std::memcpy(d, data.constData() + from, size_t(n));
        commit();
        from += n;
        ++part;
    } while (from < data.size() || (asRead && part < partSizes.size()));
}

void RecordWriter::writeFramed(QByteArrayView records)
{
    const qsizetype base = m_out.size();
    m_out.append(records.constData(), records.size());
    if (!m_cipher)
        return;
    // Each part's data encrypted where it now lies: headers and clear prefixes stay as they are.
    char *const out = m_out.data() + base;
    RecordWalk walk(records);
    while (walk.next()) {
        walk.forEachPart([&](quint16 type, QByteArrayView part) {
            const qsizetype at = part.constData() - records.constData() + clearPrefix(type, part.size());
            const qsizetype n = part.constData() + part.size() - records.constData() - at;
            m_cipher->apply(reinterpret_cast<std::uint8_t *>(out + at), base + at, n);
        });
    }
}

void RecordWriter::patch32(qsizetype at, quint32 value)
{
    // Encrypted bytes are the plain ones XORed with the keystream, so XORing the value into a field
    // written as zeros gives the same bytes as writing the value before the encryption.
    char *p = m_out.data() + at;
    for (int i = 0; i < 4; ++i)
        p[i] = char(quint8(p[i]) ^ quint8(value >> (8 * i)));
}

void RecordWriter::padTo(qsizetype size)
{
    while (m_out.size() < size)
        m_out.append(4, '\0');
}

} // namespace gestione::xls
