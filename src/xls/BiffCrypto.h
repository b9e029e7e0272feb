#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace gestione::xls {

// The two RC4 schemes a BIFF8 FILEPASS can name: "standard" (version 1.1, what LibreOffice writes)
// and CryptoAPI (versions 2.2, 3.2, 4.2, what Excel writes).
enum class CipherKind { Rc4Standard, Rc4CryptoApi };

// Flags of a CryptoAPI encryption header.
namespace cryptoflag {
constexpr quint32 CryptoApi = 0x04;
// Set when the document properties are not encrypted; clear when they are kept in the `encryption`
// stream.
constexpr quint32 DocPropsInClear = 0x08;
} // namespace cryptoflag

struct FilePass
{
    CipherKind kind = CipherKind::Rc4CryptoApi;
    quint16 versionMajor = 4;
    quint16 versionMinor = 2;
    quint32 headerFlags = cryptoflag::CryptoApi | cryptoflag::DocPropsInClear;
    quint32 keyBits = 128;
    QByteArray salt;                  // 16 bytes
    QByteArray encryptedVerifier;     // 16 bytes
    QByteArray encryptedVerifierHash; // 16 bytes (standard) or 20 (CryptoAPI)
    QString cspName = QStringLiteral("Microsoft Enhanced Cryptographic Provider v1.0");
};

// The longest password Excel and LibreOffice accept for this format: 15 UTF-16 code units, so a
// character outside the basic plane (an emoji) counts twice.
inline constexpr int MaxPasswordUnits = 15;
inline bool passwordFits(const QString &password)
{
    return password.size() <= MaxPasswordUnits;
}

// What a FILEPASS record names: an RC4 scheme this code reads (the FilePass filled in), another
// protection, or data that are not a FILEPASS.
enum class FilePassType { SupportedRc4, XorObfuscation, UnsupportedRc4, Malformed };

// Reads the data of a FILEPASS record.
FilePassType parseFilePass(const QByteArray &data, FilePass &out);
// Data part of a FILEPASS record for a CryptoAPI FilePass.
QByteArray serializeFilePass(const FilePass &fp);

// Derives the per-1024-byte-block RC4 keys once the password has been checked.
class BlockKeys
{
public:
    struct Key
    {
        std::array<std::uint8_t, 20> bytes{};
        std::size_t size = 0;
    };

    // The keys of a scheme from the digest the password gives it: the five bytes of the key
    // (standard) or the hash of salt and password (CryptoAPI), of which keyBytes are the key.
    BlockKeys(CipherKind kind, const QByteArray &passwordDigest, int keyBytes = 16)
        : m_kind(kind)
        , m_base(passwordDigest)
        , m_keyBytes(keyBytes)
    { }

    // Returns nothing when the password does not match the verifier.
    static std::optional<BlockKeys> unlock(const FilePass &fp, const QString &password);
    // A new CryptoAPI 4.2 / 128-bit FilePass with fresh random salt and verifier, and its keys; nothing
    // when the kernel gives no random bytes. The password was checked by Workbook::makeKeys.
    static std::optional<std::pair<FilePass, BlockKeys>> createCryptoApi128(const QString &password);

    Key blockKey(quint32 block) const;

private:
    CipherKind m_kind;
    QByteArray m_base; // T1 (standard) or H0 (CryptoAPI)
    int m_keyBytes;
};

// RC4 over a stream by absolute position: the key changes at every 1024-byte block.
class StreamCipher
{
public:
    explicit StreamCipher(const BlockKeys &keys)
        : m_keys(keys)
    { }
    // XORs into data[0, n) the keystream of stream positions [at, at + n).
    void apply(std::uint8_t *data, qsizetype at, qsizetype n);

private:
    BlockKeys m_keys;
    std::uint8_t m_pad[1024];
    qint64 m_padBlock = -1;
};

// A stream (or storage) that RC4 CryptoAPI keeps in the `encryption` stream, in the clear: the
// document properties, as a rule.
struct SummaryEntry
{
    QString name;
    quint8 flags = 1; // bit 0: a stream rather than a storage
    quint32 reserved = 0;
    QByteArray data;
};

// The entries of an `encryption` stream, decrypted with the keys; false when it is not laid out as
// the format says.
bool readEncryptedSummary(const QByteArray &stream, const BlockKeys &keys, std::vector<SummaryEntry> &out);
// An `encryption` stream holding the entries, encrypted with the keys.
QByteArray writeEncryptedSummary(const std::vector<SummaryEntry> &entries, const BlockKeys &keys);

// How many leading data bytes of a record stay in the clear in an encrypted stream: all of those the
// format never encrypts, the sheet offset of BOUNDSHEET, none of the others.
qsizetype clearPrefix(quint16 type, qsizetype size);

} // namespace gestione::xls
