#include "Directory.h"

#include "BiffRecords.h"
#include "Sectors.h"

#include <cstring>

namespace gestione::xls::cfb {

namespace {

constexpr int NameChars = 31; // and a 0 after them

quint64 get64(const char *p)
{
    return quint64(get32(p)) | (quint64(get32(p + 4)) << 32);
}

void set64(char *p, quint64 v)
{
    set32(p, quint32(v));
    set32(p + 4, quint32(v >> 32));
}

// The subtree of the sorted ids [from, to), its nodes below `full` levels red: all leaves lie on
// the last two levels, so that every path has as many black nodes and no red node has a child.
quint32 link(std::vector<DirectoryEntry> &entries, const std::vector<quint32> &ids, size_t from, size_t to,
             int depth, int full)
{
    if (from >= to)
        return NoEntry;
    const size_t mid = from + (to - from) / 2;
    DirectoryEntry &e = entries[ids[mid]];
    e.black = depth < full;
    e.left = link(entries, ids, from, mid, depth + 1, full);
    e.right = link(entries, ids, mid + 1, to, depth + 1, full);
    return ids[mid];
}

} // namespace

bool Directory::read(const Sectors &sectors, const std::vector<quint32> &chain, bool version3)
{
    m_version3 = version3;
    m_raw.clear();
    for (quint32 s : chain) {
        if (s >= sectors.wholeCount)
            return false;
        for (qsizetype at = 0; at < sectors.size; at += EntrySize)
            m_raw.push_back(sectors.at(s) + at);
    }
    m_reached.assign(m_raw.size(), false);
    if (m_raw.empty() || quint8(m_raw[0][66]) != DirectoryEntry::Root)
        return false;
    m_reached[0] = true;
    return true;
}

bool Directory::entry(quint32 id, DirectoryEntry *out) const
{
    const char *p = m_raw[id];
    const quint16 nameBytes = get16(p + 64);
    if (nameBytes > 2 * (NameChars + 1))
        return false;
    DirectoryEntry e;
    const int chars = nameBytes >= 2 ? nameBytes / 2 - 1 : 0; // less the terminating zero
    decodeChars(p, p + 64, chars, true, e.name, nullptr);
    e.type = quint8(p[66]);
    e.black = p[67] != 0;
    e.left = get32(p + 68);
    e.right = get32(p + 72);
    e.child = get32(p + 76);
    static const char zero[16] = {};
    if (std::memcmp(p + 80, zero, 16) != 0)
        e.classId = QByteArray(p + 80, 16);
    e.stateBits = get32(p + 96);
    e.created = get64(p + 100);
    e.modified = get64(p + 108);
    e.start = get32(p + 116);
    // Version 3 sizes have 32 bits; writers of old left anything in the high word.
    e.size = m_version3 ? get32(p + 120) : get64(p + 120);
    *out = e;
    return true;
}

bool Directory::children(const DirectoryEntry &storage, std::vector<quint32> *out)
{
    out->clear();
    // In order, without recursion: a tree of thousands of entries in a line is legal.
    std::vector<quint32> path;
    quint32 node = storage.child;
    while (node != NoEntry || !path.empty()) {
        while (node != NoEntry) {
            if (node >= m_raw.size() || m_reached[node])
                return false;
            m_reached[node] = true;
            path.push_back(node);
            node = get32(m_raw[node] + 68);
        }
        node = path.back();
        path.pop_back();
        const quint8 type = quint8(m_raw[node][66]);
        if (type != DirectoryEntry::Storage && type != DirectoryEntry::Stream)
            return false;
        out->push_back(node);
        node = get32(m_raw[node] + 72);
    }
    return true;
}

bool Directory::before(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].toUpper().unicode(), y = b[i].toUpper().unicode();
        if (x != y)
            return x < y;
    }
    return false;
}

quint32 Directory::linkTree(std::vector<DirectoryEntry> &entries, const std::vector<quint32> &ids)
{
    int full = 0; // levels a tree of this many nodes fills
    while ((size_t(2) << full) - 1 <= ids.size())
        ++full;
    return link(entries, ids, 0, ids.size(), 0, full);
}

bool Directory::write(const DirectoryEntry &e, char *out)
{
    std::memset(out, 0, EntrySize);
    if (e.name.size() > NameChars)
        return false;
    for (qsizetype i = 0; i < e.name.size(); ++i)
        set16(out + 2 * i, e.name[i].unicode());
    set16(out + 64, e.type == DirectoryEntry::Unused ? 0 : quint16(2 * (e.name.size() + 1)));
    out[66] = char(e.type);
    out[67] = char(e.black ? 1 : 0);
    set32(out + 68, e.left);
    set32(out + 72, e.right);
    set32(out + 76, e.child);
    if (e.classId.size() == 16)
        std::memcpy(out + 80, e.classId.constData(), 16);
    set32(out + 96, e.stateBits);
    set64(out + 100, e.created);
    set64(out + 108, e.modified);
    set32(out + 116, e.start);
    set64(out + 120, e.size);
    return true;
}

} // namespace gestione::xls::cfb
