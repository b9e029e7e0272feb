// The record streams: framing, CONTINUE records and the RC4 layer, against bytes written out by hand.
#include "BiffRecords.h"
#include "RecordReader.h"
#include "RecordWriter.h"

#include <QtTest>

using namespace gestione;
using namespace gestione::xls;

namespace {

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// The body bytes of the keystream test vector: byte at stream position p is (0x50 + p) & 0xFF.
QByteArray pattern(qsizetype at, qsizetype n)
{
    QByteArray b(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((0x50 + at + i) & 0xFF);
    return b;
}

// Keys from a published RC4 1.1 key digest whose keystream over that pattern is known.
BlockKeys testKeys()
{
    return BlockKeys(CipherKind::Rc4Standard, hex("BAADF00D00"));
}

// The sizes of a record's parts, as a reader cut its data where CONTINUE records began.
std::vector<quint16> sizesOf(const std::vector<QByteArrayView> &parts)
{
    std::vector<quint16> sizes;
    for (QByteArrayView part : parts)
        sizes.push_back(quint16(part.size()));
    return sizes;
}

} // namespace

class TestRecordStream : public QObject
{
    Q_OBJECT
private slots:
    void longBodiesGoOnInContinueRecords_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<int>>("parts");
        QTest::addColumn<QByteArray>("framed");
        QTest::newRow("as read") << QByteArray("ABCDE") << QList<int>{3, 2}
                                 << hex("1c0403004142433c0002004445");
        QTest::newRow("one part") << QByteArray("AB") << QList<int>{} << hex("1c0402004142");
        QTest::newRow("empty") << QByteArray() << QList<int>{} << hex("1c040000");
        QTest::newRow("parts not adding up: cut by size")
            << QByteArray("AB") << QList<int>{1} << hex("1c0402004142");
    }

    void longBodiesGoOnInContinueRecords()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<int>, parts);
        QFETCH(QByteArray, framed);
        std::vector<quint16> sizes(parts.begin(), parts.end());
        QByteArray stream;
        RecordWriter(stream).write(0x041C, body, sizes);
        QCOMPARE(stream.toHex(), framed.toHex());

        RecordReader in(stream);
        QVERIFY(in.next());
        QCOMPARE(in.type(), quint16(0x041C));
        QCOMPARE(in.data().toByteArray(), body);
        QCOMPARE(in.continued(), parts.size() > 1);
        QCOMPARE(sizesOf(in.parts()), parts.size() > 1 ? sizes : std::vector<quint16>{quint16(body.size())});
        QCOMPARE(in.framed().toByteArray().toHex(), framed.toHex());
        QVERIFY(!in.next());
    }

    void aBodyOverTheLimitIsCutAtIt()
    {
        const QByteArray body = pattern(0, MaxRecordData + 3);
        QByteArray stream;
        RecordWriter(stream).write(rt::Label, body);
        QCOMPARE(stream.size(), 4 + MaxRecordData + 4 + 3);
        QCOMPARE(stream.left(4).toHex(), QByteArray("04022020"));
        QCOMPARE(stream.mid(4 + MaxRecordData, 4).toHex(), QByteArray("3c000300"));
        RecordReader in(stream);
        QVERIFY(in.next());
        QCOMPARE(in.data().toByteArray(), body);
        QCOMPARE(sizesOf(in.parts()), (std::vector<quint16>{quint16(MaxRecordData), 3}));
    }

    void encryptedAndClearRecordsAcrossABlockBoundary()
    {
        // A LABEL filling block 0 up to 0x3F0, then INTERFACEHDR (clear) at 0x3F0, a LABEL whose data
        // cross the boundary at 0x400, and a BOF (clear) after it.
        QByteArray stream;
        RecordWriter w(stream);
        w.encryptWith(testKeys());
        w.write(rt::Label, pattern(4, 0x3EC));
        w.write(rt::InterfaceHdr, pattern(0x3F4, 4));
        w.write(rt::Label, pattern(0x3FC, 8));
        w.write(rt::Bof, pattern(0x408, 4));
        // Headers and clear records as written; the LABEL's data are the published ciphertext there.
        QCOMPARE(stream.mid(0x3F0).toHex(),
                 QByteArray("e1000400"
                            "44454647"
                            "04020800"
                            "ef5e2a3e28435288"
                            "09080400"
                            "58595a5b"));
        QCOMPARE(stream.left(4).toHex(), QByteArray("0402ec03"));

        RecordReader in(stream);
        in.decryptFrom(0, testKeys());
        const std::vector<std::pair<quint16, QByteArray>> expected{{rt::Label, pattern(4, 0x3EC)},
                                                                   {rt::InterfaceHdr, pattern(0x3F4, 4)},
                                                                   {rt::Label, pattern(0x3FC, 8)},
                                                                   {rt::Bof, pattern(0x408, 4)}};
        for (const auto &[type, body] : expected) {
            QVERIFY(in.next());
            QCOMPARE(in.type(), type);
            QCOMPARE(in.data().toByteArray(), body);
        }
        QVERIFY(!in.next());
    }

    void continueDataAreEncryptedAndTheSheetOffsetIsNot()
    {
        QByteArray stream;
        RecordWriter w(stream);
        w.encryptWith(testKeys());
        // BOUNDSHEET at 0x3F4: its sheet offset (0x3F8..0x3FB) stays clear, the rest is encrypted.
        w.write(rt::Label, pattern(4, 0x3F0));
        w.write(rt::BoundSheet, pattern(0x3F8, 8));
        // A LABEL at 0x7FA continued at 0xBF8: CONTINUE data are encrypted like any other.
        w.write(rt::Label, pattern(0x404, 0x7FA - 0x404));
        const QByteArray continued = pattern(0x7FE, 0x3FA) + pattern(0xBFC, 8);
        w.write(rt::Label, continued, {0x3FA, 8});
        QCOMPARE(stream.mid(0x3F4, 12).toHex(),
                 QByteArray("85000800"
                            "48494a4b"
                            "ef5e2a3e"));
        QCOMPARE(stream.mid(0x7FA, 8).toHex(),
                 QByteArray("0402fa03"
                            "cc763ed8"));
        QCOMPARE(stream.mid(0xBF8).toHex(),
                 QByteArray("3c000800"
                            "eb80f2259be949b5"));

        RecordReader in(stream);
        in.decryptFrom(0, testKeys());
        QVERIFY(in.next() && in.next());
        QCOMPARE(in.data().toByteArray(), pattern(0x3F8, 8));
        QVERIFY(in.next() && in.next());
        QCOMPARE(in.data().toByteArray(), continued);
        QCOMPARE(sizesOf(in.parts()), (std::vector<quint16>{0x3FA, 8}));
    }

    void offsetsPatchedLaterReadBackInTheClear()
    {
        QByteArray stream;
        RecordWriter w(stream);
        w.encryptWith(testKeys());
        w.write(rt::Label, pattern(4, 0x3F0));
        char *d = w.begin(rt::Index, 8);
        d[0] = 1;
        w.commit();
        w.patch32(0x3F4 + 4 + 4, 0x12345678u);
        RecordReader in(stream);
        in.decryptFrom(0, testKeys());
        QVERIFY(in.next());
        QVERIFY(in.next());
        QCOMPARE(in.data().toByteArray().toHex(), QByteArray("0100000078563412"));
    }

    void aRecordRunningPastTheEndIsNotRead()
    {
        QByteArray stream = hex("04020500414243");
        RecordReader in(stream);
        QCOMPARE(in.peekType(), int(rt::Label));
        QVERIFY(!in.next());
        QByteArray cut = hex("040201004103"); // a CONTINUE header cut short is not a record
        RecordReader in2(cut);
        QVERIFY(in2.next());
        QCOMPARE(in2.peekType(), -1);
    }
};

QTEST_GUILESS_MAIN(TestRecordStream)
#include "tst_recordstream.moc"
