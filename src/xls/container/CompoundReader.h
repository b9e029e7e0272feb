#pragma once

#include <QByteArrayView>
#include <QStringList>

namespace gestione::xls {

struct CompoundFile;

namespace cfb {

// Reads a whole compound file held in memory into the engine's model: every storage and stream,
// with its name, CLSID, state bits, times and bytes. Strict about what would change the reading
// (any chain that loops or leaves the file, a stream its chain cannot cover, a directory that
// points outside or loops, a header whose fields disagree); tolerant of what the mature readers of
// the format all read the same way.
class CompoundReader
{
public:
    explicit CompoundReader(QByteArrayView file)
        : m_file(file)
    { }

    // False when the file cannot be read as a compound file: it is damaged. The first top-level
    // stream named one of `inPlace` (without case) is not copied when it lies in one piece in the
    // file: its entry says where.
    bool read(CompoundFile *out, QStringList inPlace);

private:
    QByteArrayView m_file;
};

} // namespace cfb
} // namespace gestione::xls
