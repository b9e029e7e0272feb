#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class QIODevice;

namespace gestione::xls {

// One entry of an OLE2 compound file: a stream with its bytes, or a storage with its children.
struct CfbEntry
{
    QString name; // as libgsf gives it (UTF-8 decoded), control characters such as \x05 kept
    bool isStorage = false;
    QByteArray data;
    QByteArray classId; // storages only: 16 bytes, or empty
    std::vector<CfbEntry> children;
    // A stream read in place (see readCompoundFile): where it lies in the file's bytes; data is
    // left empty. -1 otherwise.
    qsizetype inFileAt = -1;
    qsizetype inFileSize = 0;
};

struct CompoundFile
{
    QByteArray rootClassId; // 16 bytes, or empty
    std::vector<CfbEntry> entries;

    CfbEntry *find(const QString &name);
    const CfbEntry *find(const QString &name) const;
};

// Reads every stream of a compound file held in memory; fileName names the file in the error. The
// first top-level stream named one of inPlace (without case) is not copied when it lies in one piece
// in the bytes: its entry says where.
bool readCompoundFile(const QByteArray &bytes, CompoundFile &out, const QString &fileName, Error *error,
                      const QStringList &inPlace = {});

// Writes the compound file to the device, which stays open (a file being saved, a buffer).
bool writeCompoundFile(QIODevice *device, const CompoundFile &cf, const QString &fileName, Error *error);

// The detail of the texts for a missing libgsf.
QString missingLibraryDetail();

// The eight bytes every compound file starts with.
bool hasCompoundSignature(const QByteArray &bytes);

} // namespace gestione::xls
