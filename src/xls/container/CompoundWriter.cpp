/*
 * Lays out the model as a version 3 compound file of 512-byte sectors, then writes it, and layOut
 * must run before write. listEntries numbers the entries and links each storage's children as a
 * tree. placeSmallStreams gives small streams mini sectors and counts each part's sectors, layOut
 * places the parts in consecutive runs, and writeHead builds every byte before the large streams
 * in m_head. write then sends m_head and the large streams in m_large order, the order their runs
 * were placed. m_data points into the model, which must outlive the writer and stay unchanged
 * between the two calls.
 */
#include "CompoundWriter.h"

#include "AllocationTable.h"
#include "BiffRecords.h"
#include "CfbHeader.h"
#include "CompoundFile.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace gestione::xls::cfb {

namespace {

// 512-byte sectors, the size version 3 uses.
constexpr int SectorShift = 9;
constexpr qsizetype SectorSize = qsizetype(1) << SectorShift;

// Rounds up: 4097 bytes in 512-byte sectors take 9.
qsizetype sectorsFor(qsizetype bytes, qsizetype unit)
{
    return (bytes + unit - 1) / unit;
}

// A device may take fewer bytes than asked, so the rest is sent again; a result of 0 or less stops
// the loop instead of spinning on a device that takes nothing.
bool writeAll(QIODevice *device, const char *data, qsizetype size)
{
    while (size > 0) {
        const qint64 n = device->write(data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= qsizetype(n);
    }
    return true;
}

} // namespace

CompoundWriter::CompoundWriter(const CompoundFile &file)
    : m_file(file)
{ }

bool CompoundWriter::layOut(QString *reason)
{
    if (!listEntries(reason))
        return false;
    Sizes n;
    Runs miniRuns;
    placeSmallStreams(&n, &miniRuns);
    AllocationTable::sizeFor(n.content(), SectorSize, &n.fat, &n.difat);
    // The FAT's size depends on how many sectors it lists, so it is sized only once the content is
    // counted, and the whole must fit in regular sector numbers.
    if (n.content() + n.fat + n.difat > MaxRegularSector) {
        *reason = QStringLiteral("il contenuto è troppo grande");
        return false;
    }

    // Sectors in the order they are written: the FAT, the DIFAT, the directory, the mini FAT, the
    // mini stream, then the large streams.
    Runs runs;
    // Sectors 0 to fat + difat - 1 hold the FAT and DIFAT. place hands out the next run and
    // returns its first sector, or EndOfChain for an empty part. With one FAT sector, no DIFAT,
    // one directory sector, one mini FAT sector, two mini stream sectors and a 5000-byte stream,
    // the runs are (1,1), (2,1), (3,2), (5,10).
    quint32 at = n.fat + n.difat;
    const auto place = [&](quint32 count) {
        runs.emplace_back(at, count);
        at += count;
        return count > 0 ? at - count : EndOfChain;
    };
    CfbHeader header;
    // These calls follow the order in which writeHead and write lay the parts down; reordering one
    // without the others puts bytes at the wrong sectors.
    header.firstDirectorySector = place(n.directory);
    header.firstMiniFatSector = place(n.miniFat);
    header.miniFatSectorCount = n.miniFat;
    m_entries[0].start = place(n.miniStream);
    // The root's size covers whole mini sectors, not just the bytes the small streams use.
    m_entries[0].size = quint64(n.miniSectors) * MiniSectorSize;
    for (quint32 id : m_large)
        m_entries[id].start = place(quint32(sectorsFor(qsizetype(m_entries[id].size), SectorSize)));
    return writeHead(n, runs, miniRuns, &header);
}

// Each storage's children get the next numbers, in the directory's order, and a tree of their own;
// storages are taken in turn, without recursion.
bool CompoundWriter::listEntries(QString *reason)
{
    m_entries.clear();
    m_data.clear();
    m_large.clear();
    DirectoryEntry root;
    root.name = QStringLiteral("Root Entry");
    root.type = DirectoryEntry::Root;
    root.classId = m_file.rootClassId;
    root.stateBits = m_file.rootStateBits;
    root.created = m_file.rootCreated;
    root.modified = m_file.rootModified;
    m_entries.push_back(root);
    m_data.push_back(nullptr);

    // Each pair is a storage's entry number and its children. Indexing rather than iterating, and
    // copying the pair out, keep the loop valid while emplace_back grows the vector.
    std::vector<std::pair<quint32, const std::vector<CfbEntry> *>> storages{{0, &m_file.entries}};
    for (size_t next = 0; next < storages.size(); ++next) {
        const auto [parent, children] = storages[next];
        std::vector<const CfbEntry *> sorted;
        for (const CfbEntry &c : *children)
            sorted.push_back(&c);
        std::stable_sort(sorted.begin(), sorted.end(), [](const CfbEntry *a, const CfbEntry *b) {
            return Directory::before(a->name, b->name);
        });
        std::vector<quint32> ids;
        for (const CfbEntry *c : sorted) {
            if (c->name.size() > 31) {
                *reason = QStringLiteral("impossibile creare la voce %1").arg(c->name);
                return false;
            }
            DirectoryEntry e;
            e.name = c->name;
            e.type = c->isStorage ? DirectoryEntry::Storage : DirectoryEntry::Stream;
            e.classId = c->classId;
            e.stateBits = c->stateBits;
            e.created = c->created;
            e.modified = c->modified;
            e.start = c->isStorage ? 0 : EndOfChain;
            e.size = c->isStorage ? 0 : quint64(c->data.size());
            // Version 3 directory entries keep only 32 bits of a stream's size.
            if (e.size > 0xFFFFFFFFu) {
                *reason = QStringLiteral("la voce %1 è troppo grande").arg(c->name);
                return false;
            }
            // Children get numbers in sorted order as they are appended, so the root's children
            // are 1 to k and the first storage's children follow.
            ids.push_back(quint32(m_entries.size()));
            if (c->isStorage)
                storages.emplace_back(ids.back(), &c->children);
            m_entries.push_back(e);
            m_data.push_back(c->isStorage ? nullptr : &c->data);
        }
        // Indexed again here, since push_back may have moved m_entries.
        m_entries[parent].child = Directory::linkTree(m_entries, ids);
    }
    return true;
}

// The mini stream: each small stream in a run of mini sectors; the large ones noted in m_large.
void CompoundWriter::placeSmallStreams(Sizes *n, Runs *miniRuns)
{
    qsizetype largeSectors = 0;
    for (size_t id = 1; id < m_entries.size(); ++id) {
        DirectoryEntry &e = m_entries[id];
        if (e.type != DirectoryEntry::Stream || e.size == 0)
            continue;
        if (e.size < MiniStreamCutoff) {
            const auto count = quint32(sectorsFor(qsizetype(e.size), MiniSectorSize));
            e.start = n->miniSectors;
            miniRuns->emplace_back(n->miniSectors, count);
            n->miniSectors += count;
        } else {
            m_large.push_back(quint32(id));
            largeSectors += sectorsFor(qsizetype(e.size), SectorSize);
        }
    }
    // 20 mini sectors, for example, need 80 bytes of mini FAT (one sector) and 1280 bytes of mini
    // stream (three sectors).
    n->directory = quint32(sectorsFor(qsizetype(m_entries.size()), SectorSize / EntrySize));
    n->miniFat = quint32(sectorsFor(qsizetype(n->miniSectors) * 4, SectorSize));
    n->miniStream = quint32(sectorsFor(qsizetype(n->miniSectors) * MiniSectorSize, SectorSize));
    n->large = quint64(largeSectors);
}

// The header, the FAT, the DIFAT, the directory, the mini FAT and the mini stream, in m_head.
bool CompoundWriter::writeHead(const Sizes &n, const Runs &runs, const Runs &miniRuns, CfbHeader *header)
{
    const quint32 headSectors = n.fat + n.difat + n.directory + n.miniFat + n.miniStream;
    // Zero-filled, so the unused end of the mini stream stays zero.
    m_head = QByteArray(HeaderSize + qsizetype(headSectors) * SectorSize, '\0');
    char *p = m_head.data() + HeaderSize;
    const std::vector<quint32> fat = AllocationTable::forRuns(SectorSize, n.fat, n.difat, runs);
    for (size_t i = 0; i < fat.size(); ++i)
        set32(p + 4 * qsizetype(i), fat[i]);
    p += qsizetype(n.fat) * SectorSize;
    // The header is written only after writeDifat, which is given it.
    AllocationTable::writeDifat(SectorSize, n.fat, n.difat, header, p);
    header->write(m_head.data());
    p += qsizetype(n.difat) * SectorSize;

    for (const DirectoryEntry &e : m_entries) {
        if (!Directory::write(e, p))
            return false; // names were checked when listed
        p += EntrySize;
    }
    DirectoryEntry unused;
    // Entries that fill out the last directory sector have start 0 instead of EndOfChain.
    unused.start = 0;
    for (qsizetype i = qsizetype(m_entries.size()); i < qsizetype(n.directory) * (SectorSize / EntrySize);
         ++i) {
        Directory::write(unused, p);
        p += EntrySize;
    }

    // Every mini FAT slot starts free before linkRuns is given each small stream's run.
    std::vector<quint32> miniFat(size_t(n.miniFat) * size_t(SectorSize / 4), FreeSector);
    AllocationTable::linkRuns(miniFat, miniRuns);
    for (size_t i = 0; i < miniFat.size(); ++i)
        set32(p + 4 * qsizetype(i), miniFat[i]);
    p += qsizetype(n.miniFat) * SectorSize;

    for (size_t id = 1; id < m_entries.size(); ++id) {
        const DirectoryEntry &e = m_entries[id];
        // Each small stream goes to its own mini sectors: start 3 lands at byte 192 of the mini
        // stream.
        if (e.type == DirectoryEntry::Stream && e.size > 0 && e.size < MiniStreamCutoff)
            std::memcpy(p + qsizetype(e.start) * MiniSectorSize, m_data[id]->constData(), size_t(e.size));
    }
    return true;
}

bool CompoundWriter::write(QIODevice *device) const
{
    if (!writeAll(device, m_head.constData(), m_head.size()))
        return false;
    static const char zeros[SectorSize] = {};
    for (quint32 id : m_large) {
        const QByteArray &data = *m_data[id];
        // Each large stream is padded to whole sectors so the next one starts where layOut placed
        // it: 5000 bytes leave a tail of 392 and get 120 zeros.
        const qsizetype tail = data.size() % SectorSize;
        if (!writeAll(device, data.constData(), data.size())
            || (tail > 0 && !writeAll(device, zeros, SectorSize - tail)))
            return false;
    }
    return true;
}

} // namespace gestione::xls::cfb
