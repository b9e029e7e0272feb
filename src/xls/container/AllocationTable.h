#pragma once

#include <QtGlobal>

#include <utility>
#include <vector>

namespace gestione::xls::cfb {

struct CfbHeader;
struct Sectors;
class ChainWalk;

// The FAT: for each sector of the file, the next sector of its chain. Its own sectors are listed by
// the DIFAT, first in the header and then in a chain of sectors of their own.
class AllocationTable
{
public:
    // Reads the DIFAT and the FAT sectors it lists; false when they cannot be read. `walk` is the
    // seen-set over the file's sectors.
    bool read(const CfbHeader &header, const Sectors &sectors, ChainWalk &walk);

    const std::vector<quint32> &entries() const { return m_entries; }

    // For a file of `contentSectors` sectors besides its tables: the FAT sectors that cover them and
    // themselves, and the DIFAT sectors that list the FAT sectors beyond the header's room.
    static void sizeFor(quint64 contentSectors, qsizetype sectorSize, quint32 *fatSectors,
                        quint32 *difatSectors);
    // The FAT of a file whose first sectors hold the FAT and then the DIFAT, and whose chains are
    // each one run of sectors (first, count).
    static std::vector<quint32> forRuns(qsizetype sectorSize, quint32 fatSectors, quint32 difatSectors,
                                        const std::vector<std::pair<quint32, quint32>> &runs);
    // Chains each run (first, count) in `table`, the FAT or the mini FAT.
    static void linkRuns(std::vector<quint32> &table, const std::vector<std::pair<quint32, quint32>> &runs);
    // The DIFAT of that file: its first entries into the header, the rest into the DIFAT sectors
    // (`difatSectors` of them, written at `out`).
    static void writeDifat(qsizetype sectorSize, quint32 fatSectors, quint32 difatSectors, CfbHeader *header,
                           char *out);

private:
    std::vector<quint32> m_entries;
};

} // namespace gestione::xls::cfb
