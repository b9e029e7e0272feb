#pragma once

#include "BiffCrypto.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

namespace gestione::xls {

// Writes records to a Workbook stream: frames them, splits long bodies into CONTINUE records and,
// once encryption is on, encrypts each record's data as it is committed (headers, the records the
// format leaves in the clear and the sheet offset of BOUNDSHEET excepted; the keystream still
// advances by stream position over them).
class RecordWriter
{
public:
    explicit RecordWriter(QByteArray &out)
        : m_out(out)
    { }

    // Records written from now on are encrypted with the keys.
    void encryptWith(const BlockKeys &keys) { m_cipher.emplace(keys); }
    qsizetype pos() const { return m_out.size(); }

    // Writes a record. Data longer than MaxRecordData go on in CONTINUE records, cut at partSizes when
    // they add up to the data (as the record was read), else every MaxRecordData bytes.
    void write(quint16 type, QByteArrayView data, const std::vector<quint16> &partSizes = {});
    // Room for a record of n <= MaxRecordData bytes, zeroed: fill it, then commit() it before
    // anything else is written.
    char *begin(quint16 type, qsizetype n);
    void commit();
    // Writes records framed in the clear (a header before the data of each), such as a cell's records.
    void writeFramed(QByteArrayView records);
    // Sets a 32-bit field that was written as zero, encrypted or not: for offsets known only later.
    void patch32(qsizetype at, quint32 value);
    // Empty 4-byte records after the end, until the stream has at least `size` bytes.
    void padTo(qsizetype size);

private:
    QByteArray &m_out;
    std::optional<StreamCipher> m_cipher;
    qsizetype m_pending = -1; // header of the record begun and not committed
};

} // namespace gestione::xls
