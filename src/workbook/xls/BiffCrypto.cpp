#include "BiffCrypto.h"

#include "Rc4.h"

#include <QCryptographicHash>

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace gestione::xls {
namespace {

// Digests come from QtCore and randomness from the kernel: loading and setting up OpenSSL cost
// several milliseconds at every start of the program, for two hash functions.
enum class Md { Md5, Sha1 };

QByteArray digest(Md md, const QByteArray &data)
{
    return QCryptographicHash::hash(data, md == Md::Md5 ? QCryptographicHash::Md5 : QCryptographicHash::Sha1);
}

// Salt and verifier from the kernel's cryptographic generator.
bool randomBytes(QByteArray &out)
{
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n = ::getrandom(out.data() + done, size_t(out.size() - done), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray utf16le(const QString &s)
{
    QByteArray out;
    out.reserve(s.size() * 2);
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QByteArray le32(quint32 v)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
    return out;
}

quint16 rd16(const QByteArray &b, qsizetype at)
{
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

quint32 rd32(const QByteArray &b, qsizetype at)
{
    return quint32(rd16(b, at)) | (quint32(rd16(b, at + 2)) << 16);
}

void put16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// Verifier check shared by both schemes: the two fields are one RC4 stream under the block-0 key.
bool verifierMatches(const BlockKeys &keys, const FilePass &fp, Md md)
{
    const BlockKeys::Key k = keys.blockKey(0);
    Rc4 rc4(k.bytes.data(), k.size);
    QByteArray verifier = fp.encryptedVerifier;
    QByteArray hash = fp.encryptedVerifierHash;
    rc4.apply(reinterpret_cast<std::uint8_t *>(verifier.data()), std::size_t(verifier.size()));
    rc4.apply(reinterpret_cast<std::uint8_t *>(hash.data()), std::size_t(hash.size()));
    const QByteArray expected = digest(md, verifier);
    return expected.left(hash.size()) == hash && hash.size() == expected.size();
}

} // namespace

bool isPlainRecordType(quint16 type)
{
    switch (type) {
    case 0x0809: // BOF
    case 0x002F: // FILEPASS
    case 0x0194: // USREXCL
    case 0x0195: // FILELOCK
    case 0x00E1: // INTERFACEHDR
    case 0x0196: // RRDINFO
    case 0x0138: // RRDHEAD
        return true;
    default:
        return false;
    }
}

FilePassType parseFilePass(const QByteArray &body, FilePass &out)
{
    if (body.size() < 2)
        return FilePassType::Malformed;
    const quint16 type = rd16(body, 0);
    if (type == 0)
        return FilePassType::XorObfuscation;
    if (type != 1 || body.size() < 6)
        return type == 1 ? FilePassType::Malformed : FilePassType::UnsupportedRc4;

    out = FilePass{};
    out.versionMajor = rd16(body, 2);
    out.versionMinor = rd16(body, 4);
    if (out.versionMajor == 1 && out.versionMinor == 1) {
        if (body.size() < 6 + 48)
            return FilePassType::Malformed;
        out.kind = CipherKind::Rc4Standard;
        out.headerFlags = 0;
        out.keyBits = 40;
        out.cspName.clear();
        out.salt = body.mid(6, 16);
        out.encryptedVerifier = body.mid(22, 16);
        out.encryptedVerifierHash = body.mid(38, 16);
        return FilePassType::Rc4;
    }
    if (out.versionMinor != 2 || out.versionMajor < 2 || out.versionMajor > 4)
        return FilePassType::UnsupportedRc4;

    // CryptoAPI: flags, header size, header, verifier.
    if (body.size() < 14)
        return FilePassType::Malformed;
    out.kind = CipherKind::Rc4CryptoApi;
    out.headerFlags = rd32(body, 6);
    const quint32 headerSize = rd32(body, 10);
    const qsizetype header = 14;
    if (headerSize < 32 || qsizetype(headerSize) > body.size() - header)
        return FilePassType::Malformed;
    const quint32 flags = rd32(body, header);
    const quint32 algId = rd32(body, header + 8);
    const quint32 algIdHash = rd32(body, header + 12);
    quint32 keyBits = rd32(body, header + 16);
    if (keyBits == 0)
        keyBits = 40;
    if ((flags & 0x04) == 0 || (flags & 0x30) != 0) // must be CryptoAPI, neither external nor AES
        return FilePassType::UnsupportedRc4;
    if ((algId != 0x6801 && algId != 0) || (algIdHash != 0x8004 && algIdHash != 0))
        return FilePassType::UnsupportedRc4;
    if (keyBits < 40 || keyBits > 128 || keyBits % 8 != 0)
        return FilePassType::UnsupportedRc4;
    out.keyBits = keyBits;
    QString csp;
    for (qsizetype at = header + 32; at + 1 < header + qsizetype(headerSize); at += 2) {
        const quint16 c = rd16(body, at);
        if (c == 0)
            break;
        csp.append(QChar(c));
    }
    out.cspName = csp;

    const qsizetype verifier = header + qsizetype(headerSize);
    if (body.size() < verifier + 4 + 16 + 16 + 4 + 20)
        return FilePassType::Malformed;
    if (rd32(body, verifier) != 16)
        return FilePassType::Malformed;
    out.salt = body.mid(verifier + 4, 16);
    out.encryptedVerifier = body.mid(verifier + 20, 16);
    if (rd32(body, verifier + 36) != 20)
        return FilePassType::Malformed;
    out.encryptedVerifierHash = body.mid(verifier + 40, 20);
    return FilePassType::Rc4;
}

QByteArray serializeFilePass(const FilePass &fp)
{
    QByteArray header;
    put32(header, fp.headerFlags);
    put32(header, 0);      // SizeExtra
    put32(header, 0x6801); // RC4
    put32(header, 0x8004); // SHA-1
    put32(header, fp.keyBits);
    put32(header, 1); // PROV_RSA_FULL
    put32(header, 0);
    put32(header, 0);
    header.append(utf16le(fp.cspName));
    put16(header, 0);

    QByteArray out;
    put16(out, 1);
    put16(out, fp.versionMajor);
    put16(out, fp.versionMinor);
    put32(out, fp.headerFlags);
    put32(out, quint32(header.size()));
    out.append(header);
    put32(out, quint32(fp.salt.size()));
    out.append(fp.salt);
    out.append(fp.encryptedVerifier);
    put32(out, quint32(fp.encryptedVerifierHash.size()));
    out.append(fp.encryptedVerifierHash);
    return out;
}

std::optional<BlockKeys> BlockKeys::unlock(const FilePass &fp, const QString &password)
{
    if (password.isEmpty() || fp.salt.size() != 16 || fp.encryptedVerifier.size() != 16)
        return std::nullopt;
    BlockKeys keys;
    keys.m_kind = fp.kind;
    const QByteArray pw = utf16le(password);
    if (fp.kind == CipherKind::Rc4Standard) {
        const QByteArray t0 = digest(Md::Md5, pw).left(5);
        QByteArray buf;
        buf.reserve(21 * 16);
        for (int i = 0; i < 16; ++i)
            buf.append(t0).append(fp.salt);
        keys.m_base = digest(Md::Md5, buf).left(5);
        keys.m_keyBytes = 16;
        if (!verifierMatches(keys, fp, Md::Md5))
            return std::nullopt;
    } else {
        keys.m_base = digest(Md::Sha1, fp.salt + pw);
        keys.m_keyBytes = int(fp.keyBits / 8);
        if (!verifierMatches(keys, fp, Md::Sha1))
            return std::nullopt;
    }
    return keys;
}

std::optional<std::pair<FilePass, BlockKeys>> BlockKeys::createCryptoApi128(const QString &password)
{
    if (password.isEmpty())
        return std::nullopt;
    FilePass fp;
    QByteArray salt(16, '\0');
    QByteArray verifier(16, '\0');
    if (!randomBytes(salt) || !randomBytes(verifier))
        return std::nullopt;
    fp.salt = salt;

    BlockKeys keys;
    keys.m_kind = CipherKind::Rc4CryptoApi;
    keys.m_base = digest(Md::Sha1, salt + utf16le(password));
    keys.m_keyBytes = 16;

    const BlockKeys::Key k = keys.blockKey(0);
    Rc4 rc4(k.bytes.data(), k.size);
    QByteArray hash = digest(Md::Sha1, verifier);
    rc4.apply(reinterpret_cast<std::uint8_t *>(verifier.data()), 16);
    rc4.apply(reinterpret_cast<std::uint8_t *>(hash.data()), std::size_t(hash.size()));
    fp.encryptedVerifier = verifier;
    fp.encryptedVerifierHash = hash;
    return std::make_pair(fp, keys);
}

BlockKeys::Key BlockKeys::blockKey(quint32 block) const
{
    Key key;
    if (m_kind == CipherKind::Rc4Standard) {
        const QByteArray d = digest(Md::Md5, m_base + le32(block));
        std::memcpy(key.bytes.data(), d.constData(), 16);
        key.size = 16;
    } else {
        const QByteArray d = digest(Md::Sha1, m_base + le32(block));
        std::memcpy(key.bytes.data(), d.constData(), std::size_t(m_keyBytes));
        // A 40-bit key is used as 128 bits with the rest zeroed.
        key.size = m_keyBytes == 5 ? 16 : std::size_t(m_keyBytes);
    }
    return key;
}

BlockKeys BlockKeys::fromStandardKeyDigest(const QByteArray &digest5)
{
    BlockKeys keys;
    keys.m_kind = CipherKind::Rc4Standard;
    keys.m_base = digest5.left(5);
    keys.m_keyBytes = 16;
    return keys;
}

void StreamCipher::apply(std::uint8_t *data, qsizetype from, qsizetype to)
{
    while (from < to) {
        const qint64 block = from / 1024;
        if (block != m_padBlock) {
            const BlockKeys::Key k = m_keys.blockKey(quint32(block));
            Rc4 rc4(k.bytes.data(), k.size);
            rc4.keystream(m_pad, sizeof m_pad);
            m_padBlock = block;
        }
        const qsizetype end = std::min(to, qsizetype((block + 1) * 1024));
        const std::uint8_t *pad = m_pad + (from % 1024);
        for (qsizetype p = from; p < end; ++p)
            data[p] ^= *pad++;
        from = end;
    }
}

void cryptWorkbookStream(QByteArray &stream, qsizetype firstEncrypted, const BlockKeys &keys)
{
    auto *data = reinterpret_cast<std::uint8_t *>(stream.data());
    const qsizetype size = stream.size();
    StreamCipher cipher(keys);
    qsizetype at = 0;
    while (at + 4 <= size) {
        const quint16 type = quint16(data[at] | (data[at + 1] << 8));
        const qsizetype len = qsizetype(data[at + 2] | (data[at + 3] << 8));
        const qsizetype body = at + 4;
        const qsizetype end = std::min(size, body + len);
        if (at >= firstEncrypted && !isPlainRecordType(type)) {
            const qsizetype from = type == 0x0085 ? std::min(end, body + 4) : body;
            cipher.apply(data, from, end);
        }
        at = body + len;
    }
}

} // namespace gestione::xls
