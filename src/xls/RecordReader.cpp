#include "RecordReader.h"

#include "BiffRecords.h"

#include <cstring>

namespace gestione::xls {

void RecordReader::decryptFrom(qsizetype from, const BlockKeys &keys)
{
    m_cipher.emplace(keys);
    m_encryptedFrom = from;
    m_decryptedTo = from;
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
    if (!m_joined.isEmpty())
        m_joined.clear();
    while (end + 4 <= size && get16(base + end) == rt::Continue) {
        const qsizetype more = get16(base + end + 2);
        if (end + 4 + more > size)
            return false;
        if (m_parts.empty())
            m_parts.push_back(quint16(len));
        m_parts.push_back(quint16(more));
        end += 4 + more;
    }
    m_next = m_end = end;

    if (m_cipher && end > m_decryptedTo) {
        if (m_parts.empty()) {
            decrypt(m_type, m_start + 4, len);
        } else {
            qsizetype at = m_start;
            for (size_t i = 0; i < m_parts.size(); ++i) {
                const qsizetype n = m_parts[i];
                decrypt(i == 0 ? m_type : rt::Continue, at + 4, n);
                at += 4 + n;
            }
        }
        m_decryptedTo = end;
    }
    return true;
}

// Decrypts the data of one record (or CONTINUE) at `at`, but for its clear prefix and the bytes
// decrypted before.
void RecordReader::decrypt(quint16 type, qsizetype at, qsizetype n)
{
    qsizetype from = std::max(at + clearPrefix(type, n), m_decryptedTo);
    const qsizetype to = at + n;
    if (from < to)
        m_cipher->apply(reinterpret_cast<std::uint8_t *>(m_stream.data() + from), from, to - from);
}

QByteArrayView RecordReader::joined() const
{
    if (m_joined.isEmpty()) {
        for (QByteArrayView piece : pieces())
            m_joined.append(piece.constData(), piece.size());
    }
    return m_joined;
}

std::vector<QByteArrayView> RecordReader::pieces() const
{
    std::vector<QByteArrayView> out;
    qsizetype at = m_start;
    const size_t count = m_parts.empty() ? 1 : m_parts.size();
    for (size_t i = 0; i < count; ++i) {
        const qsizetype n = m_parts.empty() ? m_end - m_start - 4 : m_parts[i];
        out.emplace_back(m_stream.constData() + at + 4, n);
        at += 4 + n;
    }
    return out;
}

} // namespace gestione::xls
