#include "RecordReader.h"

#include "BiffRecords.h"

#include <cstring>

namespace gestione::xls {

void RecordReader::decryptFrom(qsizetype from, const BlockKeys &keys)
{
    m_cipher.emplace(keys);
    m_encryptedFrom = from;
}

int RecordReader::peekType() const
{
    if (m_next < 0 || m_next + 4 > m_stream.size())
        return -1;
    return get16(m_stream.constData() + m_next);
}

bool RecordReader::next()
{
    const char *base = m_stream.constData();
    const qsizetype size = m_stream.size();
    if (m_next < 0 || m_next + 4 > size)
        return false;
    const qsizetype len = get16(base + m_next + 2);
    qsizetype end = m_next + 4 + len;
    if (end > size)
        return false;
    m_start = m_next;
    m_type = get16(base + m_next);
    m_parts.clear();
    while (end + 4 <= size && get16(base + end) == rt::Continue) {
        const qsizetype more = get16(base + end + 2);
        if (end + 4 + more > size)
            return false;
        if (m_parts.empty())
            m_parts.push_back(quint16(len));
        m_parts.push_back(quint16(more));
        end += 4 + more;
    }
    m_next = end;

    const bool encrypted = m_cipher && m_start >= m_encryptedFrom;
    if (m_parts.empty() && !encrypted) {
        m_body = QByteArrayView(base + m_start + 4, len);
        return true;
    }
    // Each part's data, without its header; encrypted parts decrypted by their stream position.
    qsizetype total = len;
    for (size_t i = 1; i < m_parts.size(); ++i)
        total += m_parts[i];
    m_buffer.resize(total);
    char *out = m_buffer.data();
    qsizetype at = m_start;
    const size_t count = m_parts.empty() ? 1 : m_parts.size();
    for (size_t i = 0; i < count; ++i) {
        const quint16 partType = i == 0 ? m_type : rt::Continue;
        const qsizetype n = i == 0 ? len : m_parts[i];
        std::memcpy(out, base + at + 4, size_t(n));
        if (encrypted) {
            const qsizetype skip = clearPrefix(partType, n);
            m_cipher->apply(reinterpret_cast<std::uint8_t *>(out + skip), at + 4 + skip, n - skip);
        }
        out += n;
        at += 4 + n;
    }
    m_body = QByteArrayView(m_buffer.constData(), total);
    return true;
}

void RecordReader::appendFramed(QByteArray &out) const
{
    const size_t count = m_parts.empty() ? 1 : m_parts.size();
    qsizetype from = 0;
    for (size_t i = 0; i < count; ++i) {
        const qsizetype n = m_parts.empty() ? m_body.size() : m_parts[i];
        append16(out, i == 0 ? m_type : rt::Continue);
        append16(out, quint16(n));
        out.append(m_body.constData() + from, n);
        from += n;
    }
}

} // namespace gestione::xls
