#pragma once

#include "ChainWalk.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace gestione::xls::cfb {

struct CfbHeader;
struct DirectoryEntry;
struct Sectors;

// The mini FAT and the mini stream it allocates: streams under 4096 bytes lie in 64-byte mini
// sectors of the mini stream, itself a chain of sectors that belongs to the root entry.
class MiniAllocationTable
{
public:
    // Reads the mini FAT and finds where the mini stream lies; false when either chain cannot be
    // followed. `walk` is the seen-set over the file's sectors.
    bool read(const CfbHeader &header, const DirectoryEntry &root, const Sectors &sectors,
              const std::vector<quint32> &fat, ChainWalk &walk);
    // The bytes of a stream of the mini stream; false when its chain cannot cover its size.
    bool streamBytes(quint32 start, qsizetype size, QByteArray *out);

private:
    const Sectors *m_sectors = nullptr;
    std::vector<quint32> m_entries;
    std::vector<quint32> m_streamSectors; // of the file, in the mini stream's order
    qsizetype m_streamSize = 0;
    std::optional<ChainWalk> m_walk; // over the mini sectors
    std::vector<quint32> m_chain;
};

} // namespace gestione::xls::cfb
