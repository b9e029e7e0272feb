#include "RecordReader.h"

#include "BiffRecords.h"

namespace gestione::xls {

// data() detaches the stream once here, so that the walk's view stays on the bytes decrypted in place.
RecordReader::RecordReader(QByteArray &stream)
    : m_stream(stream)
    , m_walk(QByteArrayView(stream.data(), stream.size()))
{ }

void RecordReader::decryptFrom(qsizetype from, const BlockKeys &keys)
{
    m_cipher.emplace(keys);
    m_decryptedTo = from;
}

bool RecordReader::next()
{
    if (!m_walk.next() || !m_walk.whole())
        return false;
    m_joined.clear();
    const QByteArrayView framed = m_walk.framed();
    const qsizetype end = m_walk.start() + framed.size();
    if (m_cipher && end > m_decryptedTo) {
        if (!m_walk.continued()) {
            decrypt(m_walk.type(), m_walk.firstPart());
        } else {
            const std::vector<QByteArrayView> parts = m_walk.parts();
            for (size_t i = 0; i < parts.size(); ++i)
                decrypt(i == 0 ? m_walk.type() : rt::Continue, parts[i]);
        }
        m_decryptedTo = end;
    }
    return true;
}

// Decrypts a part of the record's data, but for its clear prefix and the bytes decrypted before.
void RecordReader::decrypt(quint16 type, QByteArrayView part)
{
    const qsizetype at = part.constData() - m_stream.constData();
    const qsizetype from = std::max(at + clearPrefix(type, part.size()), m_decryptedTo);
    const qsizetype to = at + part.size();
    if (from < to)
        m_cipher->apply(reinterpret_cast<std::uint8_t *>(m_stream.data() + from), from, to - from);
}

QByteArrayView RecordReader::joined() const
{
    if (m_joined.isEmpty()) {
        for (QByteArrayView part : parts())
            m_joined.append(part.constData(), part.size());
    }
    return m_joined;
}

} // namespace gestione::xls
