#pragma once

#include "Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

class QIODevice;

namespace gestione::xls {

// One entry of an OLE2 compound file: a stream with its bytes, or a storage with its children. What
// the directory holds besides is kept, so that a save gives every entry back as it was read.
struct CfbEntry
{
    QString name; // as stored, control characters such as \x05 kept
    bool isStorage = false;
    QByteArray data;
    QByteArray classId; // 16 bytes, or empty when all are zero
    std::vector<CfbEntry> children;
    // A stream read in place (see readCompoundFile): where it lies in the file's bytes; data is
    // left empty. -1 otherwise.
    qsizetype inFileAt = -1;
    qsizetype inFileSize = 0;
    quint32 stateBits = 0;
    quint64 created = 0, modified = 0; // FILETIME, 0 when not set
};

struct CompoundFile
{
    QByteArray rootClassId; // 16 bytes, or empty
    std::vector<CfbEntry> entries;
    quint32 rootStateBits = 0;
    quint64 rootCreated = 0, rootModified = 0;

    CfbEntry *find(const QString &name);
    const CfbEntry *find(const QString &name) const;
};

// Reads every stream of a compound file held in memory; fileName names the file in the error, which
// calls a file with the signature that cannot be read damaged. The first top-level stream named one
// of inPlace (without case) is not copied when it lies in one piece in the bytes: its entry says
// where.
bool readCompoundFile(const QByteArray &bytes, CompoundFile &out, const QString &fileName, Error *error,
                      const QStringList &inPlace = {});

// Writes the compound file to the device, which stays open (a file being saved, a buffer). When the
// device refuses a write, the error carries the device's own error string.
bool writeCompoundFile(QIODevice *device, const CompoundFile &cf, const QString &fileName, Error *error);

// The eight bytes every compound file starts with.
inline constexpr char CompoundSignature[8]
    = {char(0xD0), char(0xCF), 0x11, char(0xE0), char(0xA1), char(0xB1), 0x1A, char(0xE1)};
bool hasCompoundSignature(QByteArrayView bytes);

} // namespace gestione::xls
