#pragma once

#include "CfbHeader.h"

#include <QByteArrayView>

#include <algorithm>

namespace gestione::xls::cfb {

// The file's bytes as the sectors that follow its header. Writers that leave out the padding of the
// last sector are common: it may be cut short, and only the bytes a stream needs must be there.
struct Sectors
{
    QByteArrayView file;
    qsizetype size = 512; // of one sector
    quint32 count = 0;    // sectors that start within the file
    quint32 wholeCount = 0;

    Sectors(QByteArrayView bytes, int shift)
        : file(bytes)
        , size(qsizetype(1) << shift)
    {
        // The header takes the first sector's room in both versions.
        const qsizetype after = std::max<qsizetype>(0, bytes.size() - size);
        const qsizetype most = qsizetype(MaxRegularSector) + 1;
        count = quint32(std::min(most, (after + size - 1) / size));
        wholeCount = quint32(std::min(most, after / size));
    }

    qsizetype offset(quint32 sector) const { return (qsizetype(sector) + 1) * size; }
    const char *at(quint32 sector) const { return file.data() + offset(sector); }
    // The first `bytes` of the sector lie within the file.
    bool holds(quint32 sector, qsizetype bytes) const
    {
        return sector < count && offset(sector) + bytes <= file.size();
    }
};

} // namespace gestione::xls::cfb
