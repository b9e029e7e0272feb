#pragma once

#include "Directory.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

class QIODevice;

namespace gestione::xls {

struct CompoundFile;

namespace cfb {

struct CfbHeader;

// Writes the engine's model as a compound file of version 3: the whole layout first (directory
// tree, mini stream, tables), then one pass in order to the device, each large stream straight from
// its own buffer. Streams under 4096 bytes go to the mini stream, every other stream takes one run
// of sectors, and the FAT is listed by DIFAT sectors once it outgrows the header.
class CompoundWriter
{
public:
    explicit CompoundWriter(const CompoundFile &file);

    // False, saying why, when an entry cannot be written (a name longer than the field holds).
    bool layOut(QString *reason);
    // False when the device refuses a write; its error string says why.
    bool write(QIODevice *device) const;

private:
    // The sectors each part of the file takes.
    struct Sizes
    {
        quint32 miniSectors = 0; // of the mini stream, MiniSectorSize bytes each
        quint32 directory = 0;
        quint32 miniFat = 0;
        quint32 miniStream = 0;
        quint64 large = 0; // the large streams'
        quint32 fat = 0;
        quint32 difat = 0;
        // All but the FAT and the DIFAT.
        quint64 content() const { return quint64(directory) + miniFat + miniStream + large; }
    };
    using Runs = std::vector<std::pair<quint32, quint32>>; // (first sector, count)

    bool listEntries(QString *reason);
    void placeSmallStreams(Sizes *n, Runs *miniRuns);
    bool writeHead(const Sizes &n, const Runs &runs, const Runs &miniRuns, CfbHeader *header);

    const CompoundFile &m_file;
    std::vector<DirectoryEntry> m_entries;
    std::vector<const QByteArray *> m_data; // by entry; null for storages
    std::vector<quint32> m_large;           // the entries whose bytes follow the head, in order
    QByteArray m_head;                      // header, FAT, DIFAT, directory, mini FAT, mini stream
};

} // namespace cfb
} // namespace gestione::xls
