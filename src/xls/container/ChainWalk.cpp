#include "ChainWalk.h"

#include "CfbHeader.h"

#include <algorithm>

namespace gestione::xls::cfb {

ChainWalk::ChainWalk(quint32 sectorCount)
    : m_sectorCount(sectorCount)
    , m_seenIn(sectorCount, 0)
{ }

void ChainWalk::begin()
{
    if (++m_chain == 0) {
        std::fill(m_seenIn.begin(), m_seenIn.end(), 0);
        m_chain = 1;
    }
}

bool ChainWalk::add(quint32 sector)
{
    if (sector >= m_sectorCount || m_seenIn[sector] == m_chain)
        return false;
    m_seenIn[sector] = m_chain;
    return true;
}

bool ChainWalk::take(const std::vector<quint32> &table, quint32 start, qsizetype count,
                     std::vector<quint32> *out)
{
    // More sectors than exist can only come from a size no chain covers.
    if (count < 0 || count > qsizetype(m_sectorCount))
        return false;
    return follow(table, start, count, out);
}

bool ChainWalk::takeAll(const std::vector<quint32> &table, quint32 start, std::vector<quint32> *out)
{
    return follow(table, start, -1, out);
}

// count < 0: to the end mark.
bool ChainWalk::follow(const std::vector<quint32> &table, quint32 start, qsizetype count,
                       std::vector<quint32> *out)
{
    begin();
    out->clear();
    if (count > 0)
        out->reserve(size_t(count));
    quint32 sector = start;
    while (count < 0 || qsizetype(out->size()) < count) {
        if (sector == EndOfChain && count < 0)
            return true;
        if (!add(sector))
            return false; // a sector past the end, a loop, or the chain over before its stream
        out->push_back(sector);
        if (qsizetype(out->size()) == count)
            break;
        if (sector >= table.size())
            return false;
        sector = table[sector];
    }
    return true;
}

} // namespace gestione::xls::cfb
