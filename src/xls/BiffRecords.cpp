/*
 * Encodes and decodes BIFF8 strings and writes small record payloads by hand. Encoding picks the
 * one-byte form only when every character is at most 0xFF. It then writes the count, an option
 * byte and the characters. Decoding parses a header first, which gives the width and the size of
 * the tail, and then reads the characters. ContinuedReader walks a list of parts. Headers and raw
 * bytes run straight on from one part to the next. Characters that cross into the next part start
 * again after an option byte of their own, which may change the width.
 */
#include "BiffRecords.h"

namespace gestione::xls {

QByteArray byteList(std::initializer_list<int> values)
{
    QByteArray b;
    for (int x : values)
        b.append(char(x));
    return b;
}

QByteArray u16s(std::initializer_list<int> values)
{
    QByteArray b;
    for (int x : values)
        append16(b, quint16(x));
    return b;
}

bool fitsCompressed(const QString &s)
{
    for (QChar c : s) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

void appendChars(QByteArray &out, const QString &s, bool compressed)
{
    const qsizetype at = out.size();
    // Sizes the buffer once, then writes through a raw pointer: the low byte, plus the high byte
    // when not compressed. For example, "é" (0xE9) compressed is the single byte 0xE9.
    out.resize(at + s.size() * (compressed ? 1 : 2));
    char *p = out.data() + at;
    for (QChar c : s) {
        *p++ = char(c.unicode() & 0xFF);
        if (!compressed)
            *p++ = char(c.unicode() >> 8);
    }
}

QByteArray encodeUnicodeString(const QString &s, bool shortForm)
{
    const bool compressed = fitsCompressed(s);
    QByteArray out;
    if (shortForm)
        out.append(char(quint8(s.size())));
    else
        append16(out, quint16(s.size()));
    // Only the width flag is ever written, so encoded strings carry no formatting runs or phonetic
    // data.
    out.append(char(compressed ? 0 : strflag::HighByte));
    appendChars(out, s, compressed);
    return out;
}

bool decodeChars(const char *p, const char *end, int count, bool highByte, QString &out, const char **next)
{
    const qsizetype need = qsizetype(count) * (highByte ? 2 : 1);
    // Fails before touching out when the bytes run short; 3 two-byte characters need 6 bytes.
    if (end - p < need)
        return false;
    const qsizetype base = out.size();
    out.resize(base + count);
    QChar *dst = out.data() + base;
    forEachStoredChar(p, count, highByte, [&dst](char16_t c) { *dst++ = QChar(c); });
    if (next)
        *next = p + need;
    return true;
}

bool ContinuedReader::atEnd()
{
    // Steps over parts that are used up, empty ones included, and resets the position to the start
    // of each.
    while (m_part < m_parts.size() && m_pos >= m_parts[m_part].size()) {
        ++m_part;
        m_pos = 0;
    }
    return m_part >= m_parts.size();
}

QByteArrayView ContinuedReader::rest() const
{
    // The min covers a position that skip() moved past the part's end.
    return m_part < m_parts.size() ? m_parts[m_part].sliced(std::min(m_pos, m_parts[m_part].size()))
                                   : QByteArrayView();
}

bool ContinuedReader::readBytes(char *out, qsizetype n)
{
    while (n > 0) {
        if (atEnd())
            return false;
        const QByteArrayView part = m_parts[m_part];
        // Copies what is left of the current part, then moves on, with no option byte expected
        // between parts.
        const qsizetype take = std::min(n, part.size() - m_pos);
        std::memcpy(out, part.constData() + m_pos, size_t(take));
        out += take;
        n -= take;
        m_pos += take;
    }
    return true;
}

bool ContinuedReader::readHeader(StringHeader &h)
{
    // Nine bytes is the largest header: 3 fixed, 2 for the run count and 4 for the phonetic size.
    char head[9];
    if (!readBytes(head, 3))
        return false;
    // The third byte is the option byte, and it decides how many more header bytes follow.
    const int size = StringHeader::sizeFor(quint8(head[2]), false);
    return readBytes(head + 3, size - 3) && parseStringHeader(head, head + size, false, h);
}

bool ContinuedReader::readChars(const StringHeader &h, QString &out)
{
    bool highByte = h.highByte();
    int left = h.count;
    while (left > 0) {
        if (m_part >= m_parts.size())
            return false;
        // At a part's end, the next part opens with an option byte whose width applies from there
        // on. A missing or empty next part makes the read fail.
        if (m_pos >= m_parts[m_part].size()) {
            ++m_part;
            if (m_part >= m_parts.size() || m_parts[m_part].isEmpty())
                return false;
            highByte = quint8(m_parts[m_part][0]) & strflag::HighByte;
            m_pos = 1;
            continue;
        }
        const QByteArrayView part = m_parts[m_part];
        const int width = highByte ? 2 : 1;
        // Only whole characters are taken; with 5 bytes left at width 2, fit is 2.
        const int fit = int((part.size() - m_pos) / width);
        if (fit == 0) {
            // A byte left over at the end of a record, less than a character: characters are never
            // cut between records, so it is none, and they go on in the next one as LibreOffice and
            // xlrd read them.
            m_pos = part.size();
            continue;
        }
        const int take = std::min(fit, left);
        if (!decodeChars(part.constData() + m_pos, part.constData() + part.size(), take, highByte, out,
                         nullptr))
            return false;
        m_pos += qsizetype(take) * width;
        left -= take;
    }
    return true;
}

QString continuedString(const std::vector<QByteArrayView> &parts, qsizetype at)
{
    ContinuedReader in(parts, at);
    StringHeader h;
    QString text;
    if (!in.readHeader(h) || !in.readChars(h, text))
        return QString();
    return text;
}

bool decodeUnicodeString(const char *p, const char *end, bool shortForm, QString &out, const char **next)
{
    // Rich-text runs and phonetic data may follow; only plain strings are expected where this is used,
    // but their headers are read so that the characters are found.
    StringHeader h;
    if (!parseStringHeader(p, end, shortForm, h))
        return false;
    out.resize(0); // keeps the room of a buffer used again
    const char *after = nullptr;
    if (!decodeChars(p + h.size, end, h.count, h.highByte(), out, &after))
        return false;
    // next is moved past the formatting runs and phonetic data too, so it lands after the whole
    // string.
    if (next)
        *next = after + h.tailBytes();
    return true;
}

} // namespace gestione::xls
