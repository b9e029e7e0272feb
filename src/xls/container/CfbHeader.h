#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <array>

namespace gestione::xls::cfb {

// Sector numbers with a meaning of their own, in the allocation tables and the header.
inline constexpr quint32 MaxRegularSector = 0xFFFFFFFA;
inline constexpr quint32 DifatSector = 0xFFFFFFFC;
inline constexpr quint32 FatSector = 0xFFFFFFFD;
inline constexpr quint32 EndOfChain = 0xFFFFFFFE;
inline constexpr quint32 FreeSector = 0xFFFFFFFF;
// No entry, in the links of the directory.
inline constexpr quint32 NoEntry = 0xFFFFFFFF;

inline constexpr int HeaderSize = 512;
inline constexpr int HeaderDifatCount = 109;
inline constexpr int MiniSectorShift = 6;
inline constexpr int MiniSectorSize = 1 << MiniSectorShift;
// Streams smaller than this live in the mini stream.
inline constexpr quint32 MiniStreamCutoff = 4096;
inline constexpr int EntrySize = 128;

// The first 512 bytes of a compound file: its geometry and where its tables begin.
struct CfbHeader
{
    quint16 majorVersion = 3;
    quint16 sectorShift = 9;
    quint32 directorySectorCount = 0; // version 4 only
    quint32 fatSectorCount = 0;
    quint32 firstDirectorySector = EndOfChain;
    quint32 firstMiniFatSector = EndOfChain;
    quint32 miniFatSectorCount = 0;
    quint32 firstDifatSector = EndOfChain;
    quint32 difatSectorCount = 0;
    std::array<quint32, HeaderDifatCount> difat;

    CfbHeader() { difat.fill(FreeSector); }

    qsizetype sectorSize() const { return qsizetype(1) << sectorShift; }

    // The header at the start of the file, signature included; false when its fields cannot
    // describe a compound file. Fields no reader relies on (counts the tables tell better, the
    // reserved bytes) are not checked.
    static bool read(QByteArrayView file, CfbHeader *out);
    // Its 512 bytes.
    void write(char *out) const;
};

} // namespace gestione::xls::cfb
