/*
 * Reads and writes compound files through cfb::CompoundReader and cfb::CompoundWriter, turning
 * their failures into Error codes, and finds top-level entries by name. A read checks the
 * signature before any parsing, so bytes that are not a compound file are reported apart from a
 * damaged one. A write lays the whole file out before the device sees a byte, so a layout failure
 * carries its own reason.
 */
#include "CompoundFile.h"

#include "CompoundReader.h"
#include "CompoundWriter.h"

#include <QIODevice>

#include <cstring>

namespace gestione::xls {

CfbEntry *CompoundFile::find(const QString &name)
{
    // The search covers the top-level entries only, without case; when two names differ only in
    // case, the first one wins.
    for (CfbEntry &e : entries) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

const CfbEntry *CompoundFile::find(const QString &name) const
{
    return const_cast<CompoundFile *>(this)->find(name);
}

bool hasCompoundSignature(QByteArrayView bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.data(), CompoundSignature, 8) == 0;
}

bool readCompoundFile(const QByteArray &bytes, CompoundFile &out, const QString &fileName, Error *error,
                      const QStringList &inPlace)
{
    if (!hasCompoundSignature(bytes))
        return failWith(error, ErrorCode::NotAWorkbook, fileName);
    if (!cfb::CompoundReader(bytes).read(&out, inPlace))
        return failWith(error, ErrorCode::Corrupt, fileName);
    return true;
}

bool writeCompoundFile(QIODevice *device, const CompoundFile &cf, const QString &fileName, Error *error)
{
    cfb::CompoundWriter writer(cf);
    QString reason;
    if (!writer.layOut(&reason))
        return failWith(error, ErrorCode::WriteFailed, fileName, reason);
    if (writer.write(device))
        return true;
    // A device that gives no useful string, whether empty or Qt's generic "Unknown error", gets a
    // plain write-error message in its place.
    const QString said = device->errorString();
    return failWith(error, ErrorCode::WriteFailed, fileName,
                    said.isEmpty() || said == QLatin1String("Unknown error")
                        ? QStringLiteral("errore di scrittura")
                        : said);
}

} // namespace gestione::xls
