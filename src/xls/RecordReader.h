#pragma once

#include "BiffCrypto.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

namespace gestione::xls {

// Hands out the records of a Workbook stream one at a time, each with the CONTINUE records that
// follow it joined to its body and, past FILEPASS, decrypted as it is read: in place, each byte once,
// so that a stream of tens of megabytes is not copied. Substreams are to be read in stream order.
class RecordReader
{
public:
    explicit RecordReader(QByteArray &stream)
        : m_stream(stream)
    { }

    // Records that start at or after `from` are decrypted with the keys.
    void decryptFrom(qsizetype from, const BlockKeys &keys);

    void seek(qsizetype at) { m_next = at; }
    qsizetype pos() const { return m_next; }
    // The type of the record at pos(), or -1 when no whole header is there.
    int peekType() const;

    // Reads the record at pos(); false at the end of the stream or when a record runs past it.
    bool next();
    // Whether pos() is where the stream ends: no record, not even part of one, is left.
    bool atEnd() const { return m_next == m_stream.size(); }
    quint16 type() const { return m_type; }
    qsizetype start() const { return m_start; } // where the record's header is
    // The data with those of its CONTINUE records, valid until the next call of next().
    QByteArrayView body() const
    {
        return m_parts.empty() ? QByteArrayView(m_stream.constData() + m_start + 4, m_end - m_start - 4)
                               : joined();
    }
    // The sizes the body was read in (the record's own part, then each CONTINUE's) when it had
    // CONTINUE records; empty otherwise.
    const std::vector<quint16> &parts() const { return m_parts; }
    // The data part by part, without joining them (the shared strings run over many CONTINUEs).
    std::vector<QByteArrayView> pieces() const;
    // The record as it was framed in the stream, in the clear: header and data of each part.
    QByteArrayView framed() const { return QByteArrayView(m_stream.constData() + m_start, m_end - m_start); }

private:
    QByteArrayView joined() const;
    void decrypt(quint16 type, qsizetype at, qsizetype n);

    QByteArray &m_stream;
    std::optional<StreamCipher> m_cipher;
    qsizetype m_encryptedFrom = 0;
    qsizetype m_decryptedTo = 0; // bytes before this are in the clear already
    qsizetype m_next = 0;
    qsizetype m_start = 0;
    qsizetype m_end = 0;
    quint16 m_type = 0;
    mutable QByteArray m_joined;
    std::vector<quint16> m_parts;
};

} // namespace gestione::xls
