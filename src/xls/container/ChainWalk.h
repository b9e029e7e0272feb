#pragma once

#include <QtGlobal>

#include <vector>

namespace gestione::xls::cfb {

// Follows chains of sectors through an allocation table (the FAT or the mini FAT), with a bound
// and a seen-set: no link may lead outside the sectors that exist, and none back to a sector the
// chain already holds, so that a table that loops ends at once.
class ChainWalk
{
public:
    // `sectorCount`: the sectors a link may name.
    explicit ChainWalk(quint32 sectorCount);

    // The first `count` sectors of the chain from `start`; false when it ends before them or goes
    // wrong. What follows them is not looked at: a chain longer than its stream reads the same.
    bool take(const std::vector<quint32> &table, quint32 start, qsizetype count, std::vector<quint32> *out);
    // The whole chain, to its end mark.
    bool takeAll(const std::vector<quint32> &table, quint32 start, std::vector<quint32> *out);

    // A new chain, for chains that are not followed through a table (the DIFAT's).
    void begin();
    // Adds a sector to the current chain; false when it does not exist or is in the chain already.
    bool add(quint32 sector);

private:
    bool follow(const std::vector<quint32> &table, quint32 start, qsizetype count, std::vector<quint32> *out);

    quint32 m_sectorCount;
    std::vector<quint32> m_seenIn; // the chain that took each sector, by number
    quint32 m_chain = 0;
};

} // namespace gestione::xls::cfb
