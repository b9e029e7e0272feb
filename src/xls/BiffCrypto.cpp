#include "BiffCrypto.h"

#include "BiffRecords.h"
#include "Rc4.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cstring>

namespace gestione::xls {
namespace {

// Digests and randomness come from QtCore: loading and setting up OpenSSL cost
// several milliseconds at every start of the program, for two hash functions.
enum class Md { Md5, Sha1 };

QByteArray digest(Md md, const QByteArray &data)
{
    return QCryptographicHash::hash(data, md == Md::Md5 ? QCryptographicHash::Md5 : QCryptographicHash::Sha1);
}

// Salt and verifier from the system's cryptographic generator.
void randomBytes(QByteArray &out)
{
    QRandomGenerator::system()->generate(out.begin(), out.end());
}

QByteArray utf16le(const QString &s)
{
    QByteArray out;
    appendChars(out, s, false);
    return out;
}

// The verifier and its hash are one RC4 stream under the block-0 key: the same call encrypts and
// decrypts them.
void cipherVerifier(const BlockKeys &keys, QByteArray &verifier, QByteArray &hash)
{
    const BlockKeys::Key k = keys.blockKey(0);
    Rc4 rc4(k.bytes.data(), k.size);
    rc4.apply(reinterpret_cast<std::uint8_t *>(verifier.data()), std::size_t(verifier.size()));
    rc4.apply(reinterpret_cast<std::uint8_t *>(hash.data()), std::size_t(hash.size()));
}

bool verifierMatches(const BlockKeys &keys, const FilePass &fp, Md md)
{
    QByteArray verifier = fp.encryptedVerifier;
    QByteArray hash = fp.encryptedVerifierHash;
    cipherVerifier(keys, verifier, hash);
    const QByteArray expected = digest(md, verifier);
    return expected.left(hash.size()) == hash && hash.size() == expected.size();
}

// XORs into data the keystream of one block's key from its start: in the `encryption` stream each
// entry has a block of its own, and its head and its table of entries use block 0.
void applyBlock(const BlockKeys &keys, quint32 block, char *data, qsizetype n)
{
    const BlockKeys::Key k = keys.blockKey(block);
    Rc4 rc4(k.bytes.data(), k.size);
    rc4.apply(reinterpret_cast<std::uint8_t *>(data), std::size_t(n));
}

// An entry of the table: where its data lie, the block of their key, then its name.
constexpr qsizetype SummaryEntryFixed = 16;

} // namespace

qsizetype clearPrefix(quint16 type, qsizetype size)
{
    switch (type) {
    case rt::Bof:
    case rt::FilePass:
    case rt::UsrExcl:
    case rt::FileLock:
    case rt::InterfaceHdr:
    case rt::RrdInfo:
    case rt::RrdHead:
        return size;
    case rt::BoundSheet:
        return std::min<qsizetype>(4, size);
    default:
        return 0;
    }
}

namespace {

// RC4 "standard" (1.1): salt, verifier and the verifier's hash, 16 bytes each.
FilePassType parseStandard(const QByteArray &data, FilePass &out)
{
    if (data.size() < 6 + 48)
        return FilePassType::Malformed;
    out.kind = CipherKind::Rc4Standard;
    out.headerFlags = 0;
    out.keyBits = 40;
    out.cspName.clear();
    out.salt = data.mid(6, 16);
    out.encryptedVerifier = data.mid(22, 16);
    out.encryptedVerifierHash = data.mid(38, 16);
    return FilePassType::SupportedRc4;
}

// After the CryptoAPI header: the salt, the verifier and its hash, each after its size.
FilePassType parseVerifier(const QByteArray &data, qsizetype at, FilePass &out)
{
    if (data.size() < at + 4 + 16 + 16 + 4 + 20 || get32(data.constData() + at) != 16
        || get32(data.constData() + at + 36) != 20)
        return FilePassType::Malformed;
    out.salt = data.mid(at + 4, 16);
    out.encryptedVerifier = data.mid(at + 20, 16);
    out.encryptedVerifierHash = data.mid(at + 40, 20);
    return FilePassType::SupportedRc4;
}

// RC4 CryptoAPI (2.2, 3.2, 4.2): flags, the size of the encryption header, the header (its flags,
// the algorithms, the key size, the provider's name), then the verifier.
FilePassType parseCryptoApi(const QByteArray &data, FilePass &out)
{
    constexpr qsizetype Header = 14;
    if (data.size() < Header)
        return FilePassType::Malformed;
    const char *h = data.constData() + Header;
    out.kind = CipherKind::Rc4CryptoApi;
    out.headerFlags = get32(data.constData() + 6);
    const quint32 headerSize = get32(data.constData() + 10);
    if (headerSize < 32 || qsizetype(headerSize) > data.size() - Header)
        return FilePassType::Malformed;
    const quint32 flags = get32(h), algId = get32(h + 8), algIdHash = get32(h + 12);
    const quint32 keyBits = get32(h + 16) == 0 ? 40 : get32(h + 16);
    if ((flags & cryptoflag::CryptoApi) == 0 || (flags & 0x30) != 0) // neither external nor AES
        return FilePassType::UnsupportedRc4;
    if ((algId != 0x6801 && algId != 0) || (algIdHash != 0x8004 && algIdHash != 0))
        return FilePassType::UnsupportedRc4;
    if (keyBits < 40 || keyBits > 128 || keyBits % 8 != 0)
        return FilePassType::UnsupportedRc4;
    out.keyBits = keyBits;
    // the provider's name in UTF-16, up to its terminating zero
    out.cspName.clear();
    decodeChars(h + 32, h + headerSize, int((headerSize - 32) / 2), true, out.cspName, nullptr);
    const qsizetype zero = out.cspName.indexOf(QChar(0));
    if (zero >= 0)
        out.cspName.truncate(zero);
    return parseVerifier(data, Header + headerSize, out);
}

} // namespace

FilePassType parseFilePass(const QByteArray &data, FilePass &out)
{
    if (data.size() < 2)
        return FilePassType::Malformed;
    const quint16 type = get16(data.constData());
    if (type == 0)
        return FilePassType::XorObfuscation;
    if (type != 1 || data.size() < 6)
        return type == 1 ? FilePassType::Malformed : FilePassType::UnsupportedRc4;
    out = FilePass{};
    out.versionMajor = get16(data.constData() + 2);
    out.versionMinor = get16(data.constData() + 4);
    if (out.versionMajor == 1 && out.versionMinor == 1)
        return parseStandard(data, out);
    if (out.versionMinor != 2 || out.versionMajor < 2 || out.versionMajor > 4)
        return FilePassType::UnsupportedRc4;
    return parseCryptoApi(data, out);
}

QByteArray serializeFilePass(const FilePass &fp)
{
    QByteArray header;
    append32(header, fp.headerFlags);
    append32(header, 0);      // SizeExtra
    append32(header, 0x6801); // RC4
    append32(header, 0x8004); // SHA-1
    append32(header, fp.keyBits);
    append32(header, 1); // PROV_RSA_FULL
    append32(header, 0);
    append32(header, 0);
    header.append(utf16le(fp.cspName));
    append16(header, 0);

    QByteArray out;
    append16(out, 1);
    append16(out, fp.versionMajor);
    append16(out, fp.versionMinor);
    append32(out, fp.headerFlags);
    append32(out, quint32(header.size()));
    out.append(header);
    append32(out, quint32(fp.salt.size()));
    out.append(fp.salt);
    out.append(fp.encryptedVerifier);
    append32(out, quint32(fp.encryptedVerifierHash.size()));
    out.append(fp.encryptedVerifierHash);
    return out;
}

std::optional<BlockKeys> BlockKeys::unlock(const FilePass &fp, const QString &password)
{
    if (password.isEmpty() || fp.salt.size() != 16 || fp.encryptedVerifier.size() != 16)
        return std::nullopt;
    const QByteArray pw = utf16le(password);
    if (fp.kind == CipherKind::Rc4Standard) {
        const QByteArray t0 = digest(Md::Md5, pw).left(5);
        QByteArray buf;
        buf.reserve(21 * 16);
        for (int i = 0; i < 16; ++i)
            buf.append(t0).append(fp.salt);
        const BlockKeys keys(fp.kind, digest(Md::Md5, buf).left(5));
        return verifierMatches(keys, fp, Md::Md5) ? std::optional(keys) : std::nullopt;
    }
    const BlockKeys keys(fp.kind, digest(Md::Sha1, fp.salt + pw), int(fp.keyBits / 8));
    return verifierMatches(keys, fp, Md::Sha1) ? std::optional(keys) : std::nullopt;
}

std::optional<std::pair<FilePass, BlockKeys>> BlockKeys::createCryptoApi128(const QString &password)
{
    FilePass fp;
    fp.salt = QByteArray(16, '\0');
    QByteArray verifier(16, '\0');
    randomBytes(fp.salt);
    randomBytes(verifier);
    const BlockKeys keys(CipherKind::Rc4CryptoApi, digest(Md::Sha1, fp.salt + utf16le(password)));
    fp.encryptedVerifierHash = digest(Md::Sha1, verifier);
    fp.encryptedVerifier = verifier;
    cipherVerifier(keys, fp.encryptedVerifier, fp.encryptedVerifierHash);
    return std::make_pair(fp, keys);
}

BlockKeys::Key BlockKeys::blockKey(quint32 block) const
{
    Key key;
    QByteArray input = m_base;
    append32(input, block);
    if (m_kind == CipherKind::Rc4Standard) {
        const QByteArray d = digest(Md::Md5, input);
        std::memcpy(key.bytes.data(), d.constData(), 16);
        key.size = 16;
    } else {
        const QByteArray d = digest(Md::Sha1, input);
        std::memcpy(key.bytes.data(), d.constData(), std::size_t(m_keyBytes));
        // A 40-bit key is used as 128 bits with the rest zeroed.
        key.size = m_keyBytes == 5 ? 16 : std::size_t(m_keyBytes);
    }
    return key;
}

void StreamCipher::apply(std::uint8_t *data, qsizetype at, qsizetype n)
{
    const qsizetype to = at + n;
    while (at < to) {
        const qint64 block = at / 1024;
        if (block != m_padBlock) {
            const BlockKeys::Key k = m_keys.blockKey(quint32(block));
            Rc4 rc4(k.bytes.data(), k.size);
            rc4.keystream(m_pad, sizeof m_pad);
            m_padBlock = block;
        }
        const qsizetype end = std::min(to, qsizetype((block + 1) * 1024));
        const std::uint8_t *pad = m_pad + (at % 1024);
        for (qsizetype p = at; p < end; ++p)
            *data++ ^= *pad++;
        at = end;
    }
}

bool readEncryptedSummary(const QByteArray &stream, const BlockKeys &keys, std::vector<SummaryEntry> &out)
{
    // Head: where the table of entries starts, and its size; the entries' data lie between the two.
    if (stream.size() < 8)
        return false;
    QByteArray head = stream.left(8);
    applyBlock(keys, 0, head.data(), head.size());
    const qsizetype tableAt = get32(head.constData());
    if (tableAt < 8 || tableAt > stream.size() - 4)
        return false;
    QByteArray table = stream.mid(tableAt);
    applyBlock(keys, 0, table.data(), table.size());
    const char *p = table.constData() + 4;
    const char *const end = table.constData() + table.size();
    out.clear();
    for (quint32 count = get32(table.constData()); count > 0; --count) {
        if (end - p < SummaryEntryFixed)
            return false;
        const qsizetype at = get32(p), size = get32(p + 4);
        const quint16 block = get16(p + 8);
        const int nameSize = quint8(p[10]);
        SummaryEntry e;
        e.flags = quint8(p[11]);
        e.reserved = get32(p + 12);
        p += SummaryEntryFixed;
        if (end - p < 2 * qsizetype(nameSize) + 2 || at < 8 || size > tableAt - at)
            return false;
        decodeChars(p, end, nameSize, true, e.name, nullptr);
        p += 2 * qsizetype(nameSize) + 2; // and the terminating zero
        e.data = stream.mid(at, size);
        applyBlock(keys, block, e.data.data(), e.data.size());
        out.push_back(std::move(e));
    }
    return true;
}

QByteArray writeEncryptedSummary(const std::vector<SummaryEntry> &entries, const BlockKeys &keys)
{
    QByteArray out(8, '\0');
    QByteArray table;
    append32(table, quint32(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const SummaryEntry &e = entries[i];
        // Blocks from 1: block 0's keystream already covers the head and the table, and a second
        // text under the same keystream would give both away.
        const quint16 block = quint16(i + 1);
        append32(table, quint32(out.size()));
        append32(table, quint32(e.data.size()));
        append16(table, block);
        const QString name = e.name.left(255);
        table.append(char(name.size()));
        table.append(char(e.flags));
        append32(table, e.reserved);
        table.append(utf16le(name));
        append16(table, 0);
        const qsizetype at = out.size();
        out.append(e.data);
        applyBlock(keys, block, out.data() + at, e.data.size());
    }
    set32(out.data(), quint32(out.size()));
    set32(out.data() + 4, quint32(table.size()));
    applyBlock(keys, 0, out.data(), 8);
    applyBlock(keys, 0, table.data(), table.size());
    return out + table;
}

} // namespace gestione::xls
