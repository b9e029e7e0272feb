#pragma once

#include "CfbHeader.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace gestione::xls::cfb {

struct Sectors;

// One entry of the directory, as its 128 bytes hold it.
struct DirectoryEntry
{
    enum Type : quint8 { Unused = 0, Storage = 1, Stream = 2, Root = 5 };

    QString name;
    quint8 type = Unused;
    bool black = true;
    quint32 left = NoEntry, right = NoEntry, child = NoEntry;
    QByteArray classId; // 16 bytes, or empty when all are zero
    quint32 stateBits = 0;
    quint64 created = 0, modified = 0; // FILETIME
    quint32 start = EndOfChain;
    quint64 size = 0;
};

// The directory: the entries of the file's streams and storages, each storage's children kept as a
// red-black tree ordered by Directory::compare.
class Directory
{
public:
    // The entries in the sectors of the directory's chain; false when the first is no root.
    bool read(const Sectors &sectors, const std::vector<quint32> &chain, bool version3);

    quint32 count() const { return quint32(m_raw.size()); }
    // The entry `id`; false when it cannot be one (a name longer than its field).
    bool entry(quint32 id, DirectoryEntry *out) const;
    // The children of a storage in their order. An entry can be reached once in the whole tree: a
    // link outside the directory, or back to an entry reached before, is false.
    bool children(const DirectoryEntry &storage, std::vector<quint32> *out);

    // The order of names within a storage: the shorter first, then by their upper case.
    static bool before(const QString &a, const QString &b);
    // Links `entries[ids[...]]`, sorted, as a balanced red-black tree; its root.
    static quint32 linkTree(std::vector<DirectoryEntry> &entries, const std::vector<quint32> &ids);
    // The 128 bytes of an entry; false when the name does not fit.
    static bool write(const DirectoryEntry &entry, char *out);

private:
    std::vector<const char *> m_raw;
    std::vector<bool> m_reached;
    bool m_version3 = true;
};

} // namespace gestione::xls::cfb
