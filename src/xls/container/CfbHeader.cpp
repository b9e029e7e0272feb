/*
 * Reads and writes the 512-byte compound file header. read checks the size and signature, then the
 * byte order mark, the mini sector shift and the cutoff, and accepts only version 3 with a shift
 * of 9 or version 4 with a shift of 12. write lays each field at the offset read takes it from.
 */
#include "CfbHeader.h"

#include "BiffRecords.h"
#include "CompoundFile.h"

#include <cstring>

namespace gestione::xls::cfb {

namespace {
constexpr quint16 ByteOrderMark = 0xFFFE;
constexpr quint16 MinorVersion = 0x003E;
} // namespace

bool CfbHeader::read(QByteArrayView file, CfbHeader *out)
{
    if (file.size() < HeaderSize || !hasCompoundSignature(file))
        return false;
    const char *h = file.data();
    // Filled as a local copy so that *out stays untouched when any check fails.
    CfbHeader r;
    r.majorVersion = get16(h + 26);
    r.sectorShift = get16(h + 30);
    // The sector size goes with the version; the mini sectors and the cutoff never change.
    if (get16(h + 28) != ByteOrderMark || get16(h + 32) != MiniSectorShift
        || get32(h + 56) != MiniStreamCutoff)
        return false;
    // A shift of 9 means 512-byte sectors and 12 means 4096, so version 3 with a shift of 12 is
    // refused.
    if (!(r.majorVersion == 3 && r.sectorShift == 9) && !(r.majorVersion == 4 && r.sectorShift == 12))
        return false;
    // Version 3 has no count of directory sectors; some writers leave something there all the same.
    r.directorySectorCount = r.majorVersion == 4 ? get32(h + 40) : 0;
    r.fatSectorCount = get32(h + 44);
    r.firstDirectorySector = get32(h + 48);
    r.firstMiniFatSector = get32(h + 60);
    r.miniFatSectorCount = get32(h + 64);
    r.firstDifatSector = get32(h + 68);
    r.difatSectorCount = get32(h + 72);
    for (int i = 0; i < HeaderDifatCount; ++i)
        r.difat[size_t(i)] = get32(h + 76 + 4 * i);
    *out = r;
    return true;
}

void CfbHeader::write(char *out) const
{
    // Zeroing first leaves the bytes no field sets, such as 34 to 39 and 52 to 55, at zero.
    std::memset(out, 0, HeaderSize);
    std::memcpy(out, CompoundSignature, 8);
    set16(out + 24, MinorVersion);
    set16(out + 26, majorVersion);
    set16(out + 28, ByteOrderMark);
    set16(out + 30, sectorShift);
    set16(out + 32, MiniSectorShift);
    set32(out + 40, directorySectorCount);
    set32(out + 44, fatSectorCount);
    set32(out + 48, firstDirectorySector);
    set32(out + 56, MiniStreamCutoff);
    set32(out + 60, firstMiniFatSector);
    set32(out + 64, miniFatSectorCount);
    set32(out + 68, firstDifatSector);
    set32(out + 72, difatSectorCount);
    for (int i = 0; i < HeaderDifatCount; ++i)
        set32(out + 76 + 4 * i, difat[size_t(i)]);
}

} // namespace gestione::xls::cfb
