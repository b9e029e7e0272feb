#pragma once

#include "BiffRecords.h"

#include <QByteArrayView>

#include <algorithm>

#include <vector>

namespace gestione::xls {

// The one walk over records as they lie framed in a stream: a 4-byte header (type, size of the
// data) before each record's data, and the CONTINUE records that carry a record's data on taken
// with it. Where a header gives more data than the bytes hold, the record is cut at their end and
// whole() says so: a damaged stream is never read past its end.
class RecordWalk
{
public:
    explicit RecordWalk(QByteArrayView bytes, qsizetype at = 0)
        : m_bytes(bytes)
        , m_next(at)
    { }

    // Moves to the record at pos() with its CONTINUE records; false when no whole header is there.
    bool next()
    {
        if (!headerAt(m_next))
            return false;
        m_start = m_next;
        m_whole = true;
        qsizetype at = after(m_start);
        m_firstEnd = at;
        while (headerAt(at) && typeAt(at) == rt::Continue)
            at = after(at);
        m_next = at;
        return true;
    }
    void seek(qsizetype at) { m_next = at; }
    // Where the next record begins.
    qsizetype pos() const { return m_next; }
    // The type of the record at pos(), or -1 when no whole header is there.
    int peekType() const { return headerAt(m_next) ? typeAt(m_next) : -1; }

    // The record next() moved to:
    quint16 type() const { return typeAt(m_start); }
    qsizetype start() const { return m_start; } // where its header is
    // As it lies in the bytes, headers and CONTINUE records included.
    QByteArrayView framed() const { return m_bytes.sliced(m_start, m_next - m_start); }
    // Its data, cut where each CONTINUE record began: one part when it has none.
    std::vector<QByteArrayView> parts() const
    {
        std::vector<QByteArrayView> out;
        forEachPart([&out](quint16, QByteArrayView part) { out.push_back(part); });
        return out;
    }
    // Calls f(type, data) for the record, then for each of its CONTINUE records.
    template<typename F>
    void forEachPart(F &&f) const
    {
        f(type(), firstPart());
        for (qsizetype at = m_firstEnd; at < m_next;) {
            const qsizetype end = std::min(m_next, at + 4 + get16(m_bytes.data() + at + 2));
            f(rt::Continue, m_bytes.sliced(at + 4, end - at - 4));
            at = end;
        }
    }
    // The data of the record itself, before any CONTINUE record.
    QByteArrayView firstPart() const { return m_bytes.sliced(m_start + 4, m_firstEnd - m_start - 4); }
    bool continued() const { return m_firstEnd < m_next; }
    // No part cut short by the end of the bytes.
    bool whole() const { return m_whole; }

private:
    bool headerAt(qsizetype at) const { return at >= 0 && m_bytes.size() - at >= 4; }
    quint16 typeAt(qsizetype at) const { return get16(m_bytes.data() + at); }
    // Where the record whose header is at `at` ends: the end of the bytes when it runs past them.
    qsizetype after(qsizetype at)
    {
        const qsizetype end = at + 4 + get16(m_bytes.data() + at + 2);
        if (end <= m_bytes.size())
            return end;
        m_whole = false;
        return m_bytes.size();
    }

    QByteArrayView m_bytes;
    qsizetype m_next = 0;
    qsizetype m_start = 0;
    qsizetype m_firstEnd = 0;
    bool m_whole = true;
};

} // namespace gestione::xls
