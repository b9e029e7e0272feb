// bench_raw_pass IN.xls OUT.xls: the floor under any save of the workbook. Reads the file, decrypts
// and re-encrypts its Workbook stream in place with the same keys, writes the compound file back
// and flushes it to disk. Prints the size of the decrypted Workbook stream on stdout.
#include "BiffCrypto.h"
#include "BiffRecords.h"
#include "CompoundFile.h"
#include "WorkbookSettings.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <optional>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace gestione;

namespace {

int die(const char *what)
{
    std::fprintf(stderr, "bench_raw_pass: %s\n", what);
    return 1;
}

// RC4 over the stream in place, record by record (RC4 is its own inverse): no copy of the stream.
void crypt(QByteArray &stream, qsizetype from, const xls::BlockKeys &keys)
{
    xls::StreamCipher cipher(keys);
    auto *data = reinterpret_cast<std::uint8_t *>(stream.data());
    qsizetype at = from;
    while (at + 4 <= stream.size()) {
        const quint16 type = xls::get16(stream.constData() + at);
        const qsizetype len
            = std::min<qsizetype>(xls::get16(stream.constData() + at + 2), stream.size() - at - 4);
        const qsizetype skip = xls::clearPrefix(type, len);
        cipher.apply(data + at + 4 + skip, at + 4 + skip, len - skip);
        at += 4 + len;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "uso: %s IN.xls OUT.xls\n", argv[0]);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly))
        return die("cannot read the input");
    const QByteArray bytes = in.readAll();
    in.close();

    xls::CompoundFile cf;
    if (!xls::readCompoundFile(bytes, cf, QString(), nullptr))
        return die("not a compound file");
    xls::CfbEntry *wb = cf.find(QStringLiteral("Workbook"));
    if (!wb)
        return die("no Workbook stream");
    QByteArray &stream = wb->data;

    // FILEPASS follows BOF (and perhaps WRITEPROT) at the very start of the stream.
    qsizetype at = 0;
    std::optional<xls::BlockKeys> keys;
    qsizetype firstEncrypted = 0;
    for (int seen = 0; seen < 8 && at + 4 <= stream.size(); ++seen) {
        const quint16 type = xls::get16(stream.constData() + at);
        const quint16 len = xls::get16(stream.constData() + at + 2);
        if (type == xls::rt::FilePass) {
            xls::FilePass fp;
            if (xls::parseFilePass(stream.mid(at + 4, len), fp) != xls::FilePassType::SupportedRc4)
                return die("not RC4");
            keys = xls::BlockKeys::unlock(fp, gestione::workbookPassword());
            firstEncrypted = at + 4 + len;
            break;
        }
        at += 4 + len;
    }
    if (!keys)
        return die("not encrypted, or wrong password");

    crypt(stream, firstEncrypted, *keys); // decrypt
    const qsizetype plainSize = stream.size();
    crypt(stream, firstEncrypted, *keys); // encrypt again

    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly))
        return die("cannot create the output");
    bool ok = xls::writeCompoundFile(&out, cf, QString(), nullptr);
#ifdef Q_OS_WIN
    ok = out.flush() && ::_commit(out.handle()) == 0 && ok; // a save must reach the disk
#else
    ok = out.flush() && ::fsync(out.handle()) == 0 && ok; // a save must reach the disk
#endif
    out.close();
    if (!ok)
        return die("cannot write the output");
    std::printf("decrypted Workbook stream: %lld bytes\n", static_cast<long long>(plainSize));
    return 0;
}
