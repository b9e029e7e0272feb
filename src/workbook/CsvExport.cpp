#include "CsvExport.h"

#include "XlsWorkbook.h"

#include <algorithm>
#include <cstring>

namespace gestione {

namespace {

// One buffer of the chunk's size, handed to the sink each time it is full: the whole CSV never
// lies in memory, and the same pages are written again and again.
class ChunkedOut
{
public:
    ChunkedOut(const CsvSink &sink, qsizetype size)
        : m_sink(sink)
        , m_buffer(std::max<qsizetype>(size, 1), Qt::Uninitialized)
        , m_at(m_buffer.data())
        , m_end(m_at + m_buffer.size())
    { }

    void put(char c)
    {
        if (m_at == m_end)
            flush();
        *m_at++ = c;
    }

    void put(const char *p, qsizetype n)
    {
        if (n >= 8 && n <= 16 && m_end - m_at >= 16) {
            // the usual field, in two words that may overlap rather than through a call
            std::memcpy(m_at, p, 8);
            std::memcpy(m_at + n - 8, p + n - 8, 8);
            m_at += n;
            return;
        }
        while (n > m_end - m_at) {
            const qsizetype room = m_end - m_at;
            std::memcpy(m_at, p, size_t(room));
            m_at += room;
            p += room;
            n -= room;
            flush();
        }
        if (n > 0) {
            std::memcpy(m_at, p, size_t(n));
            m_at += n;
        }
    }

    // What the buffer holds, to the sink; once it has refused, nothing more goes to it.
    bool flush()
    {
        const qsizetype n = m_at - m_buffer.constData();
        if (n > 0 && !m_failed)
            m_failed = !m_sink(QByteArrayView(m_buffer.constData(), n));
        m_at = m_buffer.data();
        return !m_failed;
    }

private:
    const CsvSink &m_sink;
    QByteArray m_buffer;
    char *m_at;
    char *m_end;
    bool m_failed = false;
};

// `n` commas.
void putCommas(ChunkedOut &out, int n)
{
    static const char commas[] = ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,";
    constexpr int run = int(sizeof(commas) - 1);
    for (; n > run; n -= run)
        out.put(commas, run);
    if (n > 0)
        out.put(commas, n);
}

bool isSpecial(char c)
{
    return c == ',' || c == '"' || c == '\n' || c == '\r';
}

// A byte of the word is a comma, a quote or a line break.
bool hasSpecial(quint64 word)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    // the bytes equal to c become zero, and a zero byte sets the high bit of its own
    const auto zeroIf = [word](char c) {
        const quint64 x = word ^ (ones * quint8(c));
        return (x - ones) & ~x;
    };
    return ((zeroIf(',') | zeroIf('"') | zeroIf('\n') | zeroIf('\r')) & (ones << 7)) != 0;
}

// Eight bytes at a time: the export asks it of every field.
bool needsQuotes(const char *p, qsizetype n)
{
    if (n < 8)
        return std::any_of(p, p + n, isSpecial);
    quint64 word;
    for (qsizetype i = 0; i + 8 < n; i += 8) {
        std::memcpy(&word, p + i, 8);
        if (hasSpecial(word))
            return true;
    }
    std::memcpy(&word, p + n - 8, 8); // the last eight, over some already seen
    return hasSpecial(word);
}

// A field as a spreadsheet writes it: quoted, with its quotes doubled, when it holds a comma, a quote
// or a line break. The characters that decide are ASCII, so the UTF-8 bytes are looked at as they are.
void putField(ChunkedOut &out, QByteArrayView value)
{
    const char *p = value.constData();
    const char *end = p + value.size();
    if (!needsQuotes(p, value.size())) {
        out.put(p, end - p);
        return;
    }
    out.put('"');
    for (;;) {
        const char *quote = std::find(p, end, '"');
        out.put(p, quote - p);
        if (quote == end)
            break;
        out.put("\"\"", 2);
        p = quote + 1;
    }
    out.put('"');
}

} // namespace

bool writeSheetCsv(const xls::Workbook &book, int sheet, const CsvSink &sink, qsizetype chunkSize)
{
    const int end = book.lastUsedRow(sheet) + 1;
    const int lastCol = book.lastUsedColumn(sheet);
    ChunkedOut out(sink, chunkSize);
    // The stored cells in order, each written as it comes, rather than a lookup of every address of
    // the used area.
    int row = 0, col = 0; // where the next field goes
    auto endRowsBefore = [&](int until) {
        for (; row < until; ++row, col = 0) {
            putCommas(out, lastCol - col);
            out.put('\n');
        }
    };
    book.forEachCell(sheet, [&](int r, int c, QByteArrayView shown) {
        if (r > row)
            endRowsBefore(r);
        if (c == col + 1) {
            out.put(',');
            col = c;
        } else if (c > col) {
            putCommas(out, c - col);
            col = c;
        }
        putField(out, shown);
    });
    endRowsBefore(end);
    return out.flush();
}

} // namespace gestione
