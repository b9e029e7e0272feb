#include "AllocationTable.h"

#include "BiffRecords.h"
#include "CfbHeader.h"
#include "ChainWalk.h"
#include "Sectors.h"

namespace gestione::xls::cfb {

bool AllocationTable::read(const CfbHeader &header, const Sectors &sectors, ChainWalk &walk)
{
    const qsizetype perSector = sectors.size / 4;
    // The header's count of FAT sectors says how many entries of the DIFAT to take; a zero there
    // leaves it to the entries themselves.
    const size_t wanted = header.fatSectorCount > 0 ? size_t(header.fatSectorCount) : size_t(-1);
    std::vector<quint32> listed(header.difat.begin(), header.difat.end());
    // The rest of the DIFAT lies in a chain of its own: the last entry of each of its sectors names
    // the next. It is followed only when the header says there is one (a start of 0 or of a free
    // mark with no DIFAT sectors is met in files that have none), and only as far as the FAT
    // sectors go: some writers end it with the mark of a free sector, or count it wrong.
    if (header.fatSectorCount > quint32(HeaderDifatCount) || header.difatSectorCount > 0) {
        walk.begin();
        for (quint32 s = header.firstDifatSector;
             s != EndOfChain && s != FreeSector && listed.size() < wanted;) {
            if (s >= sectors.wholeCount || !walk.add(s))
                return false;
            const char *p = sectors.at(s);
            for (qsizetype i = 0; i < perSector - 1; ++i)
                listed.push_back(get32(p + 4 * i));
            s = get32(p + 4 * (perSector - 1));
        }
    }
    // The FAT sectors are the entries before the first unused one, as many as the header counts
    // when it counts fewer.
    size_t used = 0;
    while (used < listed.size() && used < wanted && listed[used] <= MaxRegularSector)
        ++used;
    m_entries.clear();
    m_entries.reserve(used * size_t(perSector));
    walk.begin();
    for (size_t i = 0; i < used; ++i) {
        const quint32 s = listed[i];
        if (s >= sectors.wholeCount || !walk.add(s))
            return false;
        const char *p = sectors.at(s);
        for (qsizetype k = 0; k < perSector; ++k)
            m_entries.push_back(get32(p + 4 * k));
    }
    return true;
}

void AllocationTable::sizeFor(quint64 contentSectors, qsizetype sectorSize, quint32 *fatSectors,
                              quint32 *difatSectors)
{
    const quint64 perSector = quint64(sectorSize / 4);
    quint64 fat = 0, difat = 0;
    // The tables take sectors of their own, which the FAT must cover too: grow until it does.
    for (;;) {
        const quint64 needFat = (contentSectors + fat + difat + perSector - 1) / perSector;
        const quint64 needDifat = needFat > quint64(HeaderDifatCount)
            ? (needFat - HeaderDifatCount + perSector - 2) / (perSector - 1)
            : 0;
        if (needFat == fat && needDifat == difat)
            break;
        fat = needFat;
        difat = needDifat;
    }
    *fatSectors = quint32(fat);
    *difatSectors = quint32(difat);
}

std::vector<quint32> AllocationTable::forRuns(qsizetype sectorSize, quint32 fatSectors, quint32 difatSectors,
                                              const std::vector<std::pair<quint32, quint32>> &runs)
{
    std::vector<quint32> fat(size_t(fatSectors) * size_t(sectorSize / 4), FreeSector);
    for (quint32 s = 0; s < fatSectors; ++s)
        fat[s] = FatSector;
    for (quint32 s = 0; s < difatSectors; ++s)
        fat[fatSectors + s] = DifatSector;
    linkRuns(fat, runs);
    return fat;
}

void AllocationTable::linkRuns(std::vector<quint32> &table,
                               const std::vector<std::pair<quint32, quint32>> &runs)
{
    for (const auto &[first, count] : runs) {
        for (quint32 i = 0; i + 1 < count; ++i)
            table[first + i] = first + i + 1;
        if (count > 0)
            table[first + count - 1] = EndOfChain;
    }
}

void AllocationTable::writeDifat(qsizetype sectorSize, quint32 fatSectors, quint32 difatSectors,
                                 CfbHeader *header, char *out)
{
    // The FAT lies in sectors 0 to fatSectors - 1, the DIFAT right after it.
    const quint32 perSector = quint32(sectorSize / 4) - 1;
    header->difat.fill(FreeSector);
    header->fatSectorCount = fatSectors;
    header->difatSectorCount = difatSectors;
    header->firstDifatSector = difatSectors > 0 ? fatSectors : EndOfChain;
    quint32 fat = 0;
    for (; fat < fatSectors && fat < quint32(HeaderDifatCount); ++fat)
        header->difat[fat] = fat;
    for (quint32 d = 0; d < difatSectors; ++d) {
        char *p = out + qsizetype(d) * sectorSize;
        for (quint32 i = 0; i < perSector; ++i, ++fat)
            set32(p + 4 * i, fat < fatSectors ? fat : FreeSector);
        set32(p + 4 * perSector, d + 1 < difatSectors ? fatSectors + d + 1 : EndOfChain);
    }
}

} // namespace gestione::xls::cfb
