/*
 * Reads the mini FAT from its own chain and finds the file sectors of the root's mini stream;
 * streamBytes then copies a small stream by following its chain of 64-byte mini sectors. read must
 * come first. One walk over the mini sectors serves every streamBytes call, so its seen-set spans
 * all the small streams read.
 */
#include "MiniAllocationTable.h"

#include "BiffRecords.h"
#include "CfbHeader.h"
#include "Directory.h"
#include "Sectors.h"

#include <algorithm>
#include <cstring>

namespace gestione::xls::cfb {

bool MiniAllocationTable::read(const CfbHeader &header, const DirectoryEntry &root, const Sectors &sectors,
                               const std::vector<quint32> &fat, ChainWalk &walk)
{
    m_sectors = &sectors;
    // Its chain says how long the mini FAT is; the count in the header is not always right.
    std::vector<quint32> chain;
    if (header.firstMiniFatSector != FreeSector && !walk.takeAll(fat, header.firstMiniFatSector, &chain))
        return false;
    // At 512-byte sectors, 128 four-byte entries a sector.
    const qsizetype perSector = sectors.size / 4;
    m_entries.clear();
    m_entries.reserve(chain.size() * size_t(perSector));
    for (quint32 s : chain) {
        if (s >= sectors.wholeCount)
            return false;
        for (qsizetype k = 0; k < perSector; ++k)
            m_entries.push_back(get32(sectors.at(s) + 4 * k));
    }
    // The mini stream is the root's stream, and each of its sectors holds whole mini sectors.
    if (root.size > quint64(sectors.file.size()))
        return false;
    m_streamSize = qsizetype(root.size);
    if (!walk.take(fat, root.start, (m_streamSize + sectors.size - 1) / sectors.size, &m_streamSectors))
        return false;
    // A chain may use only mini sectors that are both listed in the table and within the stream's
    // size.
    const qsizetype miniSectors = std::min<qsizetype>(qsizetype(m_entries.size()),
                                                      (m_streamSize + MiniSectorSize - 1) / MiniSectorSize);
    m_walk.emplace(quint32(miniSectors));
    return true;
}

bool MiniAllocationTable::streamBytes(quint32 start, qsizetype size, QByteArray *out)
{
    if (!m_walk->take(m_entries, start, (size + MiniSectorSize - 1) / MiniSectorSize, &m_chain))
        return false;
    out->resize(size);
    const int perSector = int(m_sectors->size / MiniSectorSize);
    qsizetype done = 0;
    for (quint32 m : m_chain) {
        const qsizetype n = std::min<qsizetype>(MiniSectorSize, size - done);
        // At 8 mini sectors a sector, mini sector 19 lies at byte 192 of the stream's third
        // sector.
        const quint32 sector = m_streamSectors[m / perSector];
        const qsizetype within = qsizetype(m % perSector) * MiniSectorSize;
        if (!m_sectors->holds(sector, within + n))
            return false;
        std::memcpy(out->data() + done, m_sectors->at(sector) + within, size_t(n));
        done += n;
    }
    return true;
}

} // namespace gestione::xls::cfb
