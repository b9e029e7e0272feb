#pragma once

#include "XlsError.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <vector>

namespace gestione::xls {

// One entry of an OLE2 compound file: a stream with its bytes, or a storage with its children.
struct CfbEntry
{
    QString name; // as libgsf gives it (UTF-8 decoded), control characters such as \x05 kept
    bool isStorage = false;
    QByteArray data;
    QByteArray classId; // storages only: 16 bytes, or empty
    std::vector<CfbEntry> children;
};

struct CompoundFile
{
    QByteArray rootClassId; // 16 bytes, or empty
    std::vector<CfbEntry> entries;

    CfbEntry *find(const QString &name);
    const CfbEntry *find(const QString &name) const;
};

enum class CfbStatus { Ok, NotCompound, Corrupt, NoLibrary };

// Reads every stream of a compound file held in memory.
CfbStatus readCompoundFile(const QByteArray &bytes, CompoundFile &out);

// Writes the compound file to an open stdio stream (left open); false with a reason on failure.
bool writeCompoundFile(std::FILE *file, const CompoundFile &cf, QString *reason);

// The same, into memory; empty on failure.
QByteArray writeCompoundFileToMemory(const CompoundFile &cf, QString *reason);

// The eight bytes every compound file starts with.
bool hasCompoundSignature(const QByteArray &bytes);

} // namespace gestione::xls
