#include "CompoundReader.h"

#include "AllocationTable.h"
#include "CfbHeader.h"
#include "ChainWalk.h"
#include "CompoundFile.h"
#include "Directory.h"
#include "MiniAllocationTable.h"
#include "Sectors.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace gestione::xls::cfb {

namespace {

// Deeper storages than any document has; the bound keeps every walk of the model's tree short.
constexpr int MaxDepth = 64;

// A stream's sectors follow each other in the file.
bool inOnePiece(const std::vector<quint32> &chain)
{
    for (size_t i = 1; i < chain.size(); ++i)
        if (chain[i] != chain[0] + i)
            return false;
    return true;
}

// The entry's name, CLSID, state bits and times.
void copyHeading(const DirectoryEntry &d, CfbEntry *e)
{
    e->name = d.name;
    e->classId = d.classId;
    e->stateBits = d.stateBits;
    e->created = d.created;
    e->modified = d.modified;
}

// The bytes of a stream of the FAT. Every sector whole but the last, which needs only what is left
// of the stream: a file cut short in the padding of its last sector reads the same. Left where it
// lies, with `inPlace`, when its sectors follow each other.
bool readLargeStream(const Sectors &sectors, const std::vector<quint32> &fat, ChainWalk &walk,
                     const DirectoryEntry &d, bool inPlace, CfbEntry *e)
{
    const qsizetype size = qsizetype(d.size);
    std::vector<quint32> chain;
    if (!walk.take(fat, d.start, (size + sectors.size - 1) / sectors.size, &chain))
        return false;
    const qsizetype last = size - qsizetype(chain.size() - 1) * sectors.size;
    for (size_t k = 0; k < chain.size(); ++k)
        if (!sectors.holds(chain[k], k + 1 < chain.size() ? sectors.size : last))
            return false;
    if (inPlace && inOnePiece(chain)) {
        e->inFileAt = sectors.offset(chain[0]);
        e->inFileSize = size;
        return true;
    }
    e->data.resize(size);
    // One copy for each run of sectors that follow each other.
    qsizetype done = 0;
    for (size_t k = 0; k < chain.size();) {
        size_t run = 1;
        while (k + run < chain.size() && chain[k + run] == chain[k] + run)
            ++run;
        const qsizetype n = std::min<qsizetype>(qsizetype(run) * sectors.size, size - done);
        std::memcpy(e->data.data() + done, sectors.at(chain[k]), size_t(n));
        done += n;
        k += run;
    }
    return true;
}

// What the streams are read by, once the header, the FAT and the directory are read.
struct Tables
{
    const CfbHeader &header;
    const Sectors &sectors;
    ChainWalk &walk;
    const AllocationTable &fat;
    const DirectoryEntry &root;
    std::optional<MiniAllocationTable> mini; // read when a stream needs it

    // The bytes of a stream: in the mini stream when it is small, else in sectors of its own.
    bool streamBytes(const DirectoryEntry &d, bool inPlace, CfbEntry *e)
    {
        if (d.size == 0)
            return true;
        if (d.size >= MiniStreamCutoff)
            return readLargeStream(sectors, fat.entries(), walk, d, inPlace, e);
        if (!mini) {
            mini.emplace();
            if (!mini->read(header, root, sectors, fat.entries(), walk))
                return false;
        }
        return mini->streamBytes(d.start, qsizetype(d.size), &e->data);
    }
};

} // namespace

bool CompoundReader::read(CompoundFile *out, QStringList inPlace)
{
    CfbHeader header;
    if (!CfbHeader::read(m_file, &header))
        return false;
    const Sectors sectors(m_file, header.sectorShift);
    ChainWalk walk(sectors.count);
    AllocationTable fat;
    if (!fat.read(header, sectors, walk))
        return false;
    std::vector<quint32> chain;
    Directory directory;
    if (!walk.takeAll(fat.entries(), header.firstDirectorySector, &chain)
        || !directory.read(sectors, chain, header.majorVersion == 3))
        return false;
    DirectoryEntry root;
    if (!directory.entry(0, &root))
        return false;
    Tables tables{header, sectors, walk, fat, root, std::nullopt};

    CompoundFile result;
    result.rootClassId = root.classId;
    result.rootStateBits = root.stateBits;
    result.rootCreated = root.created;
    result.rootModified = root.modified;

    // Storage by storage, without recursion; each list of children is complete before anything
    // points into it.
    struct Pending
    {
        DirectoryEntry storage;
        std::vector<CfbEntry> *children;
        int depth;
    };
    std::vector<Pending> pending{{root, &result.entries, 0}};
    std::vector<quint32> ids;
    while (!pending.empty()) {
        Pending p = std::move(pending.back());
        pending.pop_back();
        if (p.depth >= MaxDepth || !directory.children(p.storage, &ids))
            return false;
        std::vector<DirectoryEntry> found(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            if (!directory.entry(ids[i], &found[i]))
                return false;
        p.children->resize(found.size());
        for (size_t i = 0; i < found.size(); ++i) {
            DirectoryEntry &d = found[i];
            CfbEntry &e = (*p.children)[i];
            copyHeading(d, &e);
            if (d.type == DirectoryEntry::Storage) {
                e.isStorage = true;
                pending.push_back({std::move(d), &e.children, p.depth + 1});
                continue;
            }
            // No chain covers more bytes than the file has.
            if (d.size > quint64(m_file.size()))
                return false;
            // the first large top-level one of inPlace only
            const bool here
                = d.size >= MiniStreamCutoff && p.depth == 0 && inPlace.contains(e.name, Qt::CaseInsensitive);
            if (here)
                inPlace.clear();
            if (!tables.streamBytes(d, here, &e))
                return false;
        }
    }
    *out = std::move(result);
    return true;
}

} // namespace gestione::xls::cfb
