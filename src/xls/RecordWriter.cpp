#include "RecordWriter.h"

#include "BiffRecords.h"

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

void RecordWriter::write(quint16 type, QByteArrayView body, const std::vector<quint16> &parts)
{
    qsizetype sum = 0;
    for (quint16 n : parts)
        sum += n;
    const bool asRead = !parts.empty() && sum == body.size();
    qsizetype from = 0;
    size_t part = 0;
    do {
        const qsizetype n = asRead ? parts[part] : std::min<qsizetype>(MaxRecordData, body.size() - from);
        char *d = begin(part == 0 ? type : rt::Continue, n);
        if (n > 0)
            std::memcpy(d, body.constData() + from, size_t(n));
        commit();
        from += n;
        ++part;
    } while (from < body.size() || (asRead && part < parts.size()));
}

void RecordWriter::writeFramed(QByteArrayView records)
{
    const qsizetype base = m_out.size();
    if (!m_cipher) {
        m_out.append(records.constData(), records.size());
        return;
    }
    // Encrypted record by record as it is copied: headers and clear prefixes as they are.
    m_out.resize(base + records.size());
    const char *src = records.constData();
    char *dst = m_out.data() + base;
    qsizetype at = 0;
    while (at + 4 <= records.size()) {
        const qsizetype n = std::min<qsizetype>(get16(src + at + 2), records.size() - at - 4);
        const qsizetype skip = clearPrefix(get16(src + at), n);
        std::memcpy(dst + at, src + at, size_t(4 + skip));
        m_cipher->applyTo(reinterpret_cast<std::uint8_t *>(dst + at + 4 + skip),
                          reinterpret_cast<const std::uint8_t *>(src + at + 4 + skip), base + at + 4 + skip,
                          n - skip);
        at += 4 + n;
    }
    std::memcpy(dst + at, src + at, size_t(records.size() - at));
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
