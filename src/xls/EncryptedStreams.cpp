// The streams beside the Workbook stream that the format encrypts with the same password. Those
// made of records (each stream of the pivot-table caches, and a shared workbook's revision log and
// user names) are encrypted in place as the Workbook stream is, the keystream starting again at the
// beginning of each; RC4 CryptoAPI also gathers the document properties in the `encryption` stream.
// They are read in the clear with the key the file was opened with, and written with the new one.
#include "RecordWriter.h"
#include "XlsWorkbook.h"

namespace gestione::xls {
namespace {

const QString EncryptionStream = QStringLiteral("encryption");

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0; // as the compound file compares them
}

// Calls f on every stream of records beside the Workbook stream.
template<typename Entries, typename F>
void forEachRecordStream(Entries &entries, F &&f)
{
    for (auto &e : entries) {
        if (e.isStorage && sameName(e.name, QStringLiteral("_SX_DB_CUR"))) {
            for (auto &cache : e.children) {
                if (!cache.isStorage)
                    f(cache);
            }
        } else if (!e.isStorage
                   && (sameName(e.name, QStringLiteral("Revision Log"))
                       || sameName(e.name, QStringLiteral("User Names")))) {
            f(e);
        }
    }
}

// The records' data XORed with the keystream, as the Workbook stream's are: headers and the records
// the format leaves in the clear as they are. The same call encrypts and decrypts.
QByteArray recipher(const QByteArray &stream, const BlockKeys &keys)
{
    QByteArray out;
    out.reserve(stream.size());
    RecordWriter w(out);
    w.encryptWith(keys);
    w.writeFramed(stream);
    return out;
}

} // namespace

bool Workbook::openEncryptedStreams(const QString &name, Error *error)
{
    auto &top = m_container.entries;
    const auto encryption = std::find_if(top.begin(), top.end(), [](const CfbEntry &e) {
        return !e.isStorage && sameName(e.name, EncryptionStream);
    });
    if (encryption != top.end()) {
        // Only RC4 CryptoAPI keeps one; beside a workbook in the clear or under RC4 it is not the
        // format's, and nothing could read it after a save.
        if (m_readKeys && m_readEncryption == QLatin1String("RC4 CryptoAPI")
            && !readEncryptedSummary(encryption->data, *m_readKeys, m_encryptedSummary))
            return failWith(error, ErrorCode::Corrupt, name);
        top.erase(encryption);
    }
    if (m_readKeys)
        forEachRecordStream(top, [&](CfbEntry &e) { e.data = recipher(e.data, *m_readKeys); });
    return true;
}

CompoundFile Workbook::containerToSave(const BlockKeys *keys) const
{
    CompoundFile cf = m_container;
    if (keys)
        forEachRecordStream(cf.entries, [&](CfbEntry &e) { e.data = recipher(e.data, *keys); });
    if (m_encryptedSummary.empty())
        return cf;
    if (keys) {
        cf.entries.push_back(CfbEntry{
            EncryptionStream, false, writeEncryptedSummary(m_encryptedSummary, *keys), QByteArray(), {}});
        return cf;
    }
    // Saved without a password: the properties go back to their own streams, in the clear, in
    // place of the empty one that stood for them.
    for (const SummaryEntry &s : m_encryptedSummary) {
        if (!(s.flags & 1))
            continue; // a storage has no form of its own in the clear
        std::erase_if(cf.entries, [&](const CfbEntry &e) { return sameName(e.name, s.name); });
        cf.entries.push_back(CfbEntry{s.name, false, s.data, QByteArray(), {}});
    }
    return cf;
}

} // namespace gestione::xls
