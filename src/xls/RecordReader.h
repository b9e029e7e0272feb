#pragma once

#include "BiffCrypto.h"
#include "RecordWalk.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

namespace gestione::xls {

// Hands out the records of a Workbook stream one at a time, each with the CONTINUE records that
// follow it and, past FILEPASS, decrypted as it is read: in place, each byte once, so that a stream
// of tens of megabytes is not copied. Substreams are to be read in stream order.
class RecordReader
{
public:
    explicit RecordReader(QByteArray &stream);

    // Records that start at or after `from` are decrypted with the keys.
    void decryptFrom(qsizetype from, const BlockKeys &keys);

    void seek(qsizetype at) { m_walk.seek(at); }
    qsizetype pos() const { return m_walk.pos(); }
    // The type of the record at pos(), or -1 when no whole header is there.
    int peekType() const { return m_walk.peekType(); }

    // Reads the record at pos(); false at the end of the stream or when a record runs past it.
    bool next();
    // Whether pos() is where the stream ends: no record, not even part of one, is left.
    bool atEnd() const { return pos() == m_stream.size(); }

    // The record read, in the clear, valid until the next call of next():
    quint16 type() const { return m_walk.type(); }
    qsizetype start() const { return m_walk.start(); } // where its header is
    // Its data, those of its CONTINUE records joined on.
    QByteArrayView data() const { return m_walk.continued() ? joined() : m_walk.firstPart(); }
    // Its data as they lie, cut where each CONTINUE record began (the shared strings run over many).
    std::vector<QByteArrayView> parts() const { return m_walk.parts(); }
    bool continued() const { return m_walk.continued(); }
    // As it lies in the stream, headers included.
    QByteArrayView framed() const { return m_walk.framed(); }

private:
    QByteArrayView joined() const;
    void decrypt(quint16 type, QByteArrayView part);

    QByteArray &m_stream;
    RecordWalk m_walk;
    std::optional<StreamCipher> m_cipher;
    qsizetype m_decryptedTo = 0; // bytes before this are in the clear already
    mutable QByteArray m_joined;
};

} // namespace gestione::xls
