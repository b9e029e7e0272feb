// Key derivation and the stream cipher, on published vectors.
#include "BiffCrypto.h"
#include "Rc4.h"

#include <QtTest>

using namespace gestione;
using namespace gestione::xls;

namespace {

// QByteArray::fromHex skips characters that are not hex digits.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// Copies only the first k.size bytes of the key's array, so comparisons see exactly the length the
// key reports.
QByteArray keyBytes(const BlockKeys::Key &k)
{
    return QByteArray(reinterpret_cast<const char *>(k.bytes.data()), qsizetype(k.size));
}

// The salt is fixed so the expected block keys in cryptoApiKeys can be reproduced. Only the key
// size, the encrypted verifier and its hash change between rows.
FilePass cryptoApi(quint32 keyBits, const char *verifier, const char *verifierHash)
{
    FilePass fp;
    fp.kind = CipherKind::Rc4CryptoApi;
    fp.keyBits = keyBits;
    fp.salt = hex("000102030405060708090a0b0c0d0e0f");
    fp.encryptedVerifier = hex(verifier);
    fp.encryptedVerifierHash = hex(verifierHash);
    return fp;
}

} // namespace

class TestBiffCrypto : public QObject
{
    Q_OBJECT
private slots:
    // The first 16 keystream bytes for the 5-byte key must match the vector.
    void rc4KnownKeystream()
    {
        // RFC 6229, key 0x0102030405
        const QByteArray key = hex("0102030405");
        Rc4 rc4(reinterpret_cast<const std::uint8_t *>(key.constData()), 5);
        QByteArray out(16, '\0');
        rc4.keystream(reinterpret_cast<std::uint8_t *>(out.data()), 16);
        QCOMPARE(out.toHex(), QByteArray("b2396305f03dc027ccc3524a0a1118a8"));
    }

    // The body must parse as supported RC4 of the standard kind. The right password gives a
    // different key for block 0 and block 1. A change of case or an empty password makes unlock
    // return an empty result.
    void standardFilePassFromLibreOfficeLayout()
    {
        // FILEPASS as LibreOffice writes it, for "Segreto1" with a known salt and verifier.
        const QByteArray body
            = hex("010001000100000102030405060708090a0b0c0d0e0f5c9381d5b41f983081aafb69c62b93f8"
                  "092c3b4fa7d8c3ebbda87160a751f66e");
        FilePass fp;
        QCOMPARE(parseFilePass(body, fp), FilePassType::SupportedRc4);
        QCOMPARE(fp.kind, CipherKind::Rc4Standard);
        auto keys = BlockKeys::unlock(fp, QStringLiteral("Segreto1"));
        QVERIFY(keys);
        QCOMPARE(keyBytes(keys->blockKey(0)).toHex(), QByteArray("18202018613dc7be6048909dbdf8df85"));
        QCOMPARE(keyBytes(keys->blockKey(1)).toHex(), QByteArray("e873c7f46601f2f55f2d25c6b5b54ba0"));
        QVERIFY(!BlockKeys::unlock(fp, QStringLiteral("segreto1")));
        QVERIFY(!BlockKeys::unlock(fp, QString()));
    }

    // Filled directly, with no FILEPASS parsing, so unlock works from the salt and verifier fields
    // alone.
    void standardVerifierOfAnotherImplementation()
    {
        FilePass fp;
        fp.kind = CipherKind::Rc4Standard;
        fp.salt = hex("e8772c1d91c56a37964761b280183217");
        fp.encryptedVerifier = hex("c9e997d454973d310bb1ba701426837e");
        fp.encryptedVerifierHash = hex("b1de178f07e989c44dae5e4cf96ac407");
        auto keys = BlockKeys::unlock(fp, QStringLiteral("password1"));
        QVERIFY(keys);
        QCOMPARE(keyBytes(keys->blockKey(0)).toHex(), QByteArray("20bf32ddf540858c513744af0f24e03c"));
    }

    // Both rows use the same salt and password. The expected 40-bit keys equal the 128-bit ones in
    // their first five bytes, with zeros after.
    void cryptoApiKeys_data()
    {
        QTest::addColumn<quint32>("bits");
        QTest::addColumn<QByteArray>("verifier");
        QTest::addColumn<QByteArray>("hash");
        QTest::addColumn<QByteArray>("key0");
        QTest::addColumn<QByteArray>("key1");
        QTest::newRow("128-bit") << 128u << hex("b8b8148dded68230f2aac10b07136d5f")
                                 << hex("d519932158c3014d676b53649550b665a3f519c8")
                                 << QByteArray("457644da76db6edb6de213bd55b4f857")
                                 << QByteArray("72a987f2bb64b12631e864a89f7276f2");
        // 40 bits: the key is padded with zeros to 128 bits
        QTest::newRow("40-bit") << 40u << hex("335b9d115aabe3c715b8cd3919597a7d")
                                << hex("6fdd7b48c8d66df48e7c0a3b0484562653293d3c")
                                << QByteArray("457644da760000000000000000000000")
                                << QByteArray("72a987f2bb0000000000000000000000");
    }

    void cryptoApiKeys()
    {
        QFETCH(quint32, bits);
        QFETCH(QByteArray, verifier);
        QFETCH(QByteArray, hash);
        // cryptoApi takes hex strings, so the fetched bytes are turned back into hex.
        FilePass fp = cryptoApi(bits, verifier.toHex().constData(), hash.toHex().constData());
        auto keys = BlockKeys::unlock(fp, QStringLiteral("Segreto1"));
        QVERIFY(keys);
        QTEST(keyBytes(keys->blockKey(0)).toHex(), "key0");
        QTEST(keyBytes(keys->blockKey(1)).toHex(), "key1");
        // A password one character off fails the verifier check.
        QVERIFY(!BlockKeys::unlock(fp, QStringLiteral("Segreto2")));
    }

    // createCryptoApi128 returns a pair of the new FILEPASS and its keys. Serialized and parsed
    // again, it must read as CryptoAPI 4.2 with 128-bit keys. The same non-ASCII password must
    // give the creator's key for block 7, while the unaccented variant is refused.
    void newCryptoApiFilePassReadsBack()
    {
        auto created = BlockKeys::createCryptoApi128(QStringLiteral("Città€1"));
        QVERIFY(created);
        const QByteArray body = serializeFilePass(created->first);
        FilePass fp;
        QCOMPARE(parseFilePass(body, fp), FilePassType::SupportedRc4);
        QCOMPARE(fp.kind, CipherKind::Rc4CryptoApi);
        QCOMPARE(fp.versionMajor, quint16(4));
        QCOMPARE(fp.versionMinor, quint16(2));
        QCOMPARE(fp.keyBits, 128u);
        auto keys = BlockKeys::unlock(fp, QStringLiteral("Città€1"));
        QVERIFY(keys);
        QCOMPARE(keyBytes(keys->blockKey(7)), keyBytes(created->second.blockKey(7)));
        QVERIFY(!BlockKeys::unlock(fp, QStringLiteral("Citta€1")));
        // a second file never reuses the salt
        auto other = BlockKeys::createCryptoApi128(QStringLiteral("Città€1"));
        QVERIFY(other->first.salt != created->first.salt);
    }

    // A known type with a version it does not take, or an unknown type, counts as unsupported. An
    // empty body, or one too short for its type, counts as malformed.
    void filePassKinds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("type");
        QTest::newRow("xor") << hex("00006582b19e") << int(FilePassType::XorObfuscation);
        QTest::newRow("rc4 2.3") << hex("0100020003000000") << int(FilePassType::UnsupportedRc4);
        QTest::newRow("rc4 1.1 short") << hex("0100010001000001") << int(FilePassType::Malformed);
        QTest::newRow("empty") << QByteArray() << int(FilePassType::Malformed);
        QTest::newRow("unknown type") << hex("0200") << int(FilePassType::UnsupportedRc4);
        // CryptoAPI with an AES flag
        QByteArray aes = serializeFilePass(BlockKeys::createCryptoApi128(QStringLiteral("x"))->first);
        aes[14] = char(0x24);
        QTest::newRow("cryptoapi aes flag") << aes << int(FilePassType::UnsupportedRc4);
        QByteArray cut = serializeFilePass(BlockKeys::createCryptoApi128(QStringLiteral("x"))->first);
        // Cutting 10 bytes off a valid body is enough to make it malformed.
        cut.chop(10);
        QTest::newRow("cryptoapi truncated") << cut << int(FilePassType::Malformed);
    }

    void filePassKinds()
    {
        QFETCH(QByteArray, body);
        FilePass fp;
        QFETCH(int, type);
        QCOMPARE(int(parseFilePass(body, fp)), type);
    }

    // The first piece is 1 byte, the second starts at 1 with 2 bytes, and the third starts at 3
    // with 4 bytes. Later pieces grow up to 700 bytes, so many of them cross a multiple of 0x400.
    // apply receives each piece's absolute offset, and the result must match the vector whatever
    // the split.
    void streamRekeysEvery1024Bytes()
    {
        // Another implementation's stream test: key digest BAADF00D00, ciphertext byte at p is (0x50 + p) &
        // 0xFF.
        const BlockKeys keys = BlockKeys(CipherKind::Rc4Standard, hex("BAADF00D00"));
        QByteArray data(0x3400, '\0');
        for (int p = 0; p < data.size(); ++p)
            data[p] = char((0x50 + p) & 0xFF);
        StreamCipher cipher(keys);
        auto *d = reinterpret_cast<std::uint8_t *>(data.data());
        // in uneven pieces, as records come
        for (qsizetype at = 0; at < data.size();) {
            const qsizetype to = std::min<qsizetype>(data.size(), at + 1 + (at % 700));
            cipher.apply(d + at, at, to - at);
            at = to;
        }
        // Reads n bytes at the given offset as a little-endian integer, the last byte going
        // highest.
        auto le = [&](int at, int n) {
            quint64 v = 0;
            for (int i = n - 1; i >= 0; --i)
                v = (v << 8) | quint8(data[at + i]);
            return v;
        };
        QCOMPARE(le(0, 4), 0x96C66829ull);
        // These pairs fall on either side of 0x400, 0x800, 0xC00 and 0x1000, and le(0x3FC, 8)
        // spans 0x400 in a single read.
        QCOMPARE(le(0x3FF, 1), 0x3Eull);
        QCOMPARE(le(0x400, 1), 0x28ull);
        QCOMPARE(le(0x7FE, 2), 0x76CCull);
        QCOMPARE(le(0x800, 2), 0xD83Eull);
        QCOMPARE(le(0xBFC, 4), 0x25F280EBull);
        QCOMPARE(le(0xC00, 4), 0xB549E99Bull);
        QCOMPARE(le(0xFF8, 8), 0x6AA2D5F6B975D10Cull);
        QCOMPARE(le(0x1000, 8), 0x34248ADF7ED4F029ull);
        QCOMPARE(le(0x3FC, 8), 0x885243283E2A5EEFull);
        QCOMPARE(data.mid(0x2FFC, 8).toHex(), QByteArray("66a120b104a335f5"));
        QCOMPARE(data.mid(0x33F8, 8).toHex(), QByteArray("f897593601c24e55"));
    }
};

QTEST_GUILESS_MAIN(TestBiffCrypto)
#include "tst_biffcrypto.moc"
