// Writing: what we save reads back, keeps what we did not change, and has sound offsets.
#include "BiffCrypto.h"
#include "HandMadeBiff.h"
#include "Rc4.h"
#include "TestFiles.h"
#include "XlsWorkbook.h"

#include <QBuffer>
#include <QtTest>

using namespace gestione;
using namespace gestione::xls;
using namespace gestione::test;

namespace {

// Saves the workbook with the password (TestPassword unless one is given) and loads the bytes
// again with the same one; a failure only logs a warning, so a failed save goes on to load empty
// bytes and the caller gets null to check.
std::unique_ptr<Workbook> reload(const Workbook &wb, const QString &password = TestPassword)
{
    Error e;
    const QByteArray bytes = wb.toBytes(password, &e);
    if (bytes.isEmpty())
        qWarning() << "save failed" << e.message;
    auto back = Workbook::load(bytes, password, &e);
    if (!back)
        qWarning() << "reload failed" << e.message;
    return back;
}

// The records kept as they were read, sheet by sheet, for "nothing else changed": data and the
// sizes of their CONTINUE parts.
QList<QPair<int, QByteArray>> keptRecords(const Sheet &s)
{
    QList<QPair<int, QByteArray>> out;
    for (const Record &r : s.records) {
        // Records the writer rebuilds are skipped; only those in the Kept slot must match between
        // two loads.
        if (r.slot != Record::Slot::Kept)
            continue;
        // Each part size is appended as a 16-bit value after a '|' marker, so two records with the
        // same bytes but a different CONTINUE split compare unequal.
        QByteArray parts;
        for (quint16 n : r.partSizes)
            append16(parts, n);
        out.append({r.type, r.data + "|" + parts});
    }
    return out;
}

// The keys a saved file's FILEPASS gives with the password, or none.
std::optional<BlockKeys> keysOf(const QByteArray &file, const QString &password)
{
    // Walks the records of the saved Workbook stream and stops at the first FILEPASS that parses
    // as a supported RC4 one; a FILEPASS of another kind is passed over and the search goes on.
    for (const Rec &r : records(workbookStreamOf(file))) {
        FilePass fp;
        if (r.type == rt::FilePass && parseFilePass(r.data, fp) == FilePassType::SupportedRc4)
            return BlockKeys::unlock(fp, password);
    }
    // A file with no such FILEPASS, as one saved without a password, gives nullopt.
    return std::nullopt;
}

// The entry at `path` ("storage/stream" or "stream") of a compound file, or null.
const CfbEntry *entryAt(const CompoundFile &cf, const QString &path)
{
    // A path with no '/' gives a single name, looked up among the top-level entries only.
    const QStringList names = path.split(u'/');
    const std::vector<CfbEntry> *level = &cf.entries;
    const CfbEntry *found = nullptr;
    for (const QString &n : names) {
        // Reset at each level, so a name missing at any depth ends the search with null rather
        // than returning the entry found one level up.
        found = nullptr;
        // The scan does not stop at a match, so with two entries of the same name the last one is
        // taken.
        for (const CfbEntry &e : *level)
            if (e.name == n)
                found = &e;
        if (!found)
            return nullptr;
        // The next name is looked for among the children of the entry just found.
        level = &found->children;
    }
    return found;
}

// 200 members on Foglio1 in seven row blocks, plain, whose ROW records claim every column as some
// writers leave them: a block written back as read keeps that, a rebuilt one says the columns it has.
QByteArray memberFile()
{
    // Built fresh, then saved and patched, so the blocks it holds come from this writer but with
    // ROW records as another writer might leave them.
    auto wb = Workbook::createNew();
    Error e;
    // Column C (index 2) is text-formatted before its cells are set, which is why later tests find
    // that column already text.
    wb->setColumnTextFormat(0, 2);
    // 200 rows at up to 32 per row block make seven blocks: six full ones (32 × 6 = 192) and one
    // for rows 192 to 199.
    for (int r = 0; r < 200; ++r) {
        wb->setCell(0, r, 0, CellValue::fromNumber(r + 1), &e);
        wb->setCell(0, r, 1, CellValue::fromText(QStringLiteral("socio n. %1").arg(r + 1)), &e);
        // Column C holds the row number zero-padded to six digits after a fixed prefix, e.g. row 7
        // gives 0521000007, a text that looks like a number.
        wb->setCell(0, r, 2, CellValue::fromText(QStringLiteral("0521%1").arg(r, 6, 10, QLatin1Char('0'))),
                    &e);
        // Column D numbers step by 37.5, so row 0 holds 0 and row 2 holds 75.
        wb->setCell(0, r, 3, CellValue::fromNumber(37.5 * r), &e);
    }
    // An empty QString as password saves in the clear, so the stream's records can be walked and
    // patched.
    QByteArray stream = workbookStreamOf(wb->toBytes(QString(), &e));
    for (const Rec &r : records(stream)) {
        // The offset skips the four-byte record header and the ROW record's first two 16-bit
        // fields, landing on the third, which is overwritten with MaxColumns in every ROW.
        if (r.type == rt::Row)
            set16(stream.data() + r.at + 4 + 4, MaxColumns);
    }
    // Only two bytes inside each ROW change and no record changes size, so the DBCELL offsets of
    // the saved stream still hold.
    return compoundOf(stream);
}

} // namespace

// Each slot is one Qt Test case; a slot ending in _data feeds rows to the slot of the same name
// without the suffix, which reads them with QFETCH.
class TestXlsWriter : public QObject
{
    Q_OBJECT
private slots:
    void newWorkbookIsEncryptedWithCryptoApi128()
    {
        auto wb = Workbook::createNew();
        Error e;
        // The default save: the FILEPASS must be the second record, right after BOF, and declare
        // RC4 CryptoAPI version 4.2 with a 128-bit key.
        const QByteArray file = wb->toBytes(TestPassword, &e);
        QVERIFY2(!file.isEmpty(), qPrintable(e.message));
        const std::vector<Rec> recs = records(workbookStreamOf(file));
        QVERIFY(recs.size() > 2);
        QCOMPARE(recs[0].type, rt::Bof);
        QCOMPARE(recs[1].type, rt::FilePass);
        FilePass fp;
        QCOMPARE(parseFilePass(recs[1].data, fp), FilePassType::SupportedRc4);
        QCOMPARE(fp.kind, CipherKind::Rc4CryptoApi);
        QCOMPARE(fp.versionMajor, quint16(4));
        QCOMPARE(fp.versionMinor, quint16(2));
        QCOMPARE(fp.keyBits, 128u);

        // Loading with the same password must succeed and report the cipher by name; a different
        // password must fail with WrongPassword.
        auto back = Workbook::load(file, TestPassword, &e);
        QVERIFY(back);
        QCOMPARE(back->sheetCount(), 1);
        QCOMPARE(back->sheetName(0), QStringLiteral("Foglio1"));
        QCOMPARE(back->readEncryption(), QStringLiteral("RC4 CryptoAPI"));
        QVERIFY(!Workbook::load(file, QStringLiteral("mivo7315"), &e));
        QCOMPARE(e.code, ErrorCode::WrongPassword);
    }

    // Counted as Excel and LibreOffice count it: UTF-16 code units, two for an emoji.
    void passwordLength_data()
    {
        // Four UTF-8 bytes for one emoji, which QString holds as a surrogate pair of two UTF-16
        // units.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("written");
        // The limit lies between 15 and 16 units; each row below falls on one side of it by unit
        // count, not by the characters shown.
        QTest::newRow("15 letters") << QStringLiteral("123456789012345") << true;
        QTest::newRow("16 letters") << QStringLiteral("1234567890123456") << false;
        QTest::newRow("7 emoji, 14 units") << emoji.repeated(7) << true;
        QTest::newRow("8 emoji, 16 units") << emoji.repeated(8) << false;
        // Seven emoji give 14 units, and one letter brings the total to 15, still accepted.
        QTest::newRow("7 emoji and a letter, 15 units") << emoji.repeated(7) + 'x' << true;
    }

    void passwordLength()
    {
        QFETCH(QString, password);
        QFETCH(bool, written);
        auto wb = Workbook::createNew();
        Error e;
        // A refused password leaves the result empty and sets the error, so emptiness alone tells
        // which branch applies.
        const QByteArray bytes = wb->toBytes(password, &e);
        QCOMPARE(!bytes.isEmpty(), written);
        if (written) {
            QVERIFY(Workbook::load(bytes, password, &e));
        } else {
            QCOMPARE(e.code, ErrorCode::InvalidPassword);
            // The message must mention emoji, the case where the unit count and the visible count
            // differ.
            QVERIFY2(e.message.contains(QStringLiteral("le emoji")), qPrintable(e.message));
        }
    }

    void valuesOfEveryKindRoundTrip()
    {
        auto wb = Workbook::createNew();
        Error e;
        // The new sheet follows the default Foglio1, so its index is 1.
        const int s = wb->addWorksheet(QStringLiteral("Utilità"), &e);
        QCOMPARE(s, 1);
        const QList<CellValue> values{CellValue::fromText(QStringLiteral("Località")),
                                      CellValue::fromText(QStringLiteral("Città")),
                                      CellValue::fromText(QStringLiteral("àèéìòù")),
                                      CellValue::fromText(QStringLiteral("€")),
                                      CellValue::fromText(QStringLiteral("Quota € 25, \"socio\"\nriga 2")),
                                      CellValue::fromText(QString()),
                                      CellValue::fromText(QStringLiteral("0521234567")),
                                      CellValue::fromNumber(25),
                                      CellValue::fromNumber(37.5),
                                      CellValue::fromNumber(-0.000125),
                                      CellValue::fromNumber(1e300),
                                      CellValue::fromBool(true),
                                      CellValue::fromBool(false),
                                      CellValue::fromError(QStringLiteral("#DIV/0!"))};
        // Value i goes to row i and column i % 3, so the 14 values spread over columns A to C,
        // e.g. value 7 lands at row 7, column B.
        for (int i = 0; i < values.size(); ++i)
            QVERIFY(wb->setCell(s, i, i % 3, values[i], &e));
        // Row 65535 and column 255 are the last addressable cell (IV65536); one row or one column
        // past it is refused.
        QVERIFY(wb->setCell(s, 65535, 255, CellValue::fromText(QStringLiteral("IV65536")), &e));
        QVERIFY(!wb->setCell(s, 65536, 0, CellValue::fromText(QStringLiteral("x")), &e));
        // The refused row sets InvalidAddress; the refused column that follows is only checked for
        // its false result.
        QCOMPARE(e.code, ErrorCode::InvalidAddress);
        QVERIFY(!wb->setCell(s, 0, 256, CellValue::fromText(QStringLiteral("x")), &e));
        // 32767 characters are accepted; 32768 fail with ValueTooLong.
        QVERIFY(wb->setCell(s, 20, 0, CellValue::fromText(QString(32767, QLatin1Char('x'))), &e));
        QVERIFY(!wb->setCell(s, 21, 0, CellValue::fromText(QString(32768, QLatin1Char('x'))), &e));
        QCOMPARE(e.code, ErrorCode::ValueTooLong);

        auto back = reload(*wb);
        QVERIFY(back);
        QCOMPARE(back->sheetName(1), QStringLiteral("Utilità"));
        // Checked on the reloaded copy, whose sheet 1 is the one added above.
        for (int i = 0; i < values.size(); ++i)
            QVERIFY2(back->cell(1, i, i % 3) == values[i], qPrintable(values[i].toText()));
        QCOMPARE(back->cell(1, 65535, 255).text, QStringLiteral("IV65536"));
        QCOMPARE(back->cell(1, 20, 0).text.size(), 32767);
        // The IV65536 cell makes the last used row 65535 whatever the other rows hold.
        QCOMPARE(back->lastUsedRow(1), 65535);
    }

    void overwritingKeepsOneStringAndTheCellFormat()
    {
        auto wb = Workbook::createNew();
        Error e;
        // Column H (index 7) is text-formatted before the writes, so every overwrite lands on a
        // text-format cell.
        wb->setColumnTextFormat(0, 7);
        // 50 different texts overwrite one cell; only the last is still in use when saved.
        for (int i = 0; i < 50; ++i)
            QVERIFY(wb->setCell(0, 0, 7, CellValue::fromText(QStringLiteral("valore %1").arg(i)), &e));
        QVERIFY(wb->isCellTextFormat(0, 0, 7));
        auto back = reload(*wb);
        QCOMPARE(back->cell(0, 0, 7).text, QStringLiteral("valore 49"));
        QCOMPARE(back->sharedStrings().size(), 1u); // strings no cell uses are not written
        QVERIFY(back->isCellTextFormat(0, 0, 7));
        QVERIFY(back->isColumnTextFormat(0, 7));
        QVERIFY(back->isCellTextFormat(0, 30, 7)); // an empty cell of the column
        // Column G beside it must not have picked up the format.
        QVERIFY(!back->isColumnTextFormat(0, 6));
    }

    void textFormatReachesCellsAlreadyInTheColumn()
    {
        // In this fixture the sheet Fatture has the number 1234.5 at row 1, column G, in a column
        // not yet text-formatted.
        auto wb = Workbook::load(fixture(QStringLiteral("ricco.xls")), TestPassword, nullptr);
        QVERIFY(wb);
        const int fat = wb->sheetIndex(QStringLiteral("Fatture"));
        QVERIFY(!wb->isColumnTextFormat(fat, 6));
        const CellValue before = wb->cell(fat, 1, 6);
        QCOMPARE(before, CellValue::fromNumber(1234.5));
        wb->setColumnTextFormat(fat, 6);
        // The count of global records after the first call; the second call must find the format
        // already there and add no record.
        const size_t xfs = wb->globalRecords().size();
        wb->setColumnTextFormat(fat, 6); // twice adds nothing
        QCOMPARE(wb->globalRecords().size(), xfs);
        auto back = reload(*wb);
        QVERIFY(back->isColumnTextFormat(fat, 6));
        QVERIFY(back->isCellTextFormat(fat, 1, 6));
        QCOMPARE(back->cell(fat, 1, 6), before); // a number stays a number, shown as text
    }

    void freezeAndSelection()
    {
        auto wb = Workbook::createNew();
        Error e;
        const int a = wb->addWorksheet(QStringLiteral("Anagrafe"), &e);
        // Only the added sheet gets a frozen row and becomes active; sheet 0 must come back with
        // nothing frozen.
        wb->freezeRows(a, 1);
        wb->selectSheet(a);
        auto back = reload(*wb);
        QCOMPARE(back->frozenRows(a), 1);
        QCOMPARE(back->frozenRows(0), 0);
        QCOMPARE(back->activeSheet(), a);
    }

    void sheetNamesAreChecked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("error");
        // The error column holds an ErrorCode as int; 0 means the name is accepted.
        QTest::newRow("new") << "Note" << 0;
        // Names are compared ignoring case, so this clashes with the default sheet Foglio1.
        QTest::newRow("same name, other case") << "foglio1" << int(ErrorCode::SheetExists);
        QTest::newRow("empty") << "" << int(ErrorCode::InvalidSheetName);
        // A name of 32 characters is refused.
        QTest::newRow("too long") << QString(32, QLatin1Char('x')) << int(ErrorCode::InvalidSheetName);
        QTest::newRow("slash") << "a/b" << int(ErrorCode::InvalidSheetName);
        QTest::newRow("accent") << "Utilità" << 0;
    }

    void sheetNamesAreChecked()
    {
        QFETCH(QString, name);
        QFETCH(int, error);
        auto wb = Workbook::createNew();
        Error e;
        const int i = wb->addWorksheet(name, &e);
        QCOMPARE(int(e.code), error);
        // A refused name gives index -1 and leaves the workbook at its one default sheet; an
        // accepted one becomes sheet 1.
        QCOMPARE(i, error ? -1 : 1);
        QCOMPARE(wb->sheetCount(), error ? 1 : 2);
    }

    void workedInWorkbookKeepsEverythingElse()
    {
        const QByteArray original = fixture(QStringLiteral("ricco.xls"));
        auto before = Workbook::load(original, TestPassword, nullptr);
        // Two loads of the same fixture: one stays untouched as the reference, the other is edited
        // and saved.
        auto wb = Workbook::load(original, TestPassword, nullptr);
        QVERIFY(before && wb);
        const int ana = wb->sheetIndex(QStringLiteral("Anagrafe"));
        Error e;
        QVERIFY(
            wb->setCell(ana, 0, 1, CellValue::fromText(QStringLiteral("Ragione Sociale/Cognome Nome")), &e));
        // IV1, the last column of the first row, gets a text of digits.
        QVERIFY(wb->setCell(ana, 0, 255, CellValue::fromText(QStringLiteral("123")), &e));
        // The sheet is added at the end, so the fixture's sheets keep their indexes in the loops
        // below.
        QVERIFY(wb->addWorksheet(QStringLiteral("Nuovo"), &e) >= 0);
        auto back = reload(*wb);
        QVERIFY(back);

        QCOMPARE(back->sheetCount(), before->sheetCount() + 1);
        // the fixture has records continued in CONTINUE records (a comment's text), whose split is kept
        int continued = 0;
        // Counts records of the reference that came split over CONTINUE parts; with none,
        // comparing the split sizes would prove nothing.
        for (int s = 0; s < before->sheetCount(); ++s)
            for (const Record &r : before->sheetRecords(s).records)
                continued += !r.partSizes.empty();
        QVERIFY(continued > 0);
        for (int s = 0; s < before->sheetCount(); ++s) {
            QCOMPARE(back->sheetName(s), before->sheetName(s));
            // every record that is not rebuilt comes back byte for byte
            QCOMPARE(keptRecords(back->sheetRecords(s)), keptRecords(before->sheetRecords(s)));
            QCOMPARE(back->sheetRecords(s).columns, before->sheetRecords(s).columns);
            // Rows up to the larger of the two last used rows and all columns, so a cell lost or
            // gained on either side is caught.
            for (int r = 0; r <= std::max(before->lastUsedRow(s), back->lastUsedRow(s)); ++r) {
                for (int c = 0; c < MaxColumns; ++c) {
                    // Only B1 and IV1 of Anagrafe were edited; every other cell must match.
                    const bool changed = s == ana && r == 0 && (c == 1 || c == 255);
                    if (!changed)
                        QVERIFY2(back->cell(s, r, c) == before->cell(s, r, c),
                                 qPrintable(QStringLiteral("%1!%2%3")
                                                .arg(before->sheetName(s), columnLetters(c))
                                                .arg(r + 1)));
                }
            }
        }
        QCOMPARE(back->cell(ana, 0, 255).text, QStringLiteral("123"));
        QCOMPARE(back->cell(ana, 0, 1).text, QStringLiteral("Ragione Sociale/Cognome Nome"));
        // globals: everything but the rebuilt parts and the new sheet's id
        QList<QPair<int, QByteArray>> g1, g2;
        for (const Record &r : before->globalRecords())
            if (r.slot == Record::Slot::Kept && r.type != rt::RrTabId)
                g1.append({r.type, r.data});
        for (const Record &r : back->globalRecords())
            if (r.slot == Record::Slot::Kept && r.type != rt::RrTabId)
                g2.append({r.type, r.data});
        QCOMPARE(g2, g1);
        // the other streams of the file are carried over
        CompoundFile cf;
        // Saved with a password here, so the check covers the encrypted save; any password serves
        // since only the stream names are read.
        QVERIFY(readCompoundFile(back->toBytes(QStringLiteral("x"), &e), cf, QString(), nullptr));
        QVERIFY(cf.find(QStringLiteral("\x05SummaryInformation")));
        // The literal is split after the escape because a hex escape takes every hex digit that
        // follows, and C would be read as part of it.
        QVERIFY(cf.find(QStringLiteral("\x01"
                                       "CompObj")));
    }

    void excelFormatChecksumFollowsAddedFormats()
    {
        // An Excel-made file: 62 XFs under a checksum Excel wrote. Unchanged, we must write the same
        // value; with a format added, the count and checksum must follow, or Excel drops XFEXT.
        auto xfCrc = [](const QByteArray &stream) {
            for (const Rec &r : records(stream)) {
                if (r.type == rt::XfCrc)
                    return qMakePair(int(get16(r.data.constData() + 14)), get32(r.data.constData() + 16));
            }
            return qMakePair(-1, 0u);
        };
        const QByteArray original = fixture(QStringLiteral("msoffcrypto_rc4cryptoapi_password_plain.xls"));
        QCOMPARE(xfCrc(workbookStreamOf(original)), qMakePair(62, 0x2068C4D7u));
        auto wb = Workbook::load(original, QString(), nullptr);
        QVERIFY(wb);
        Error e;
        QCOMPARE(xfCrc(workbookStreamOf(wb->toBytes(QString(), &e))), qMakePair(62, 0x2068C4D7u));
        // Text-formatting column D adds one XF, so the count goes from 62 to 63 and the checksum
        // must differ.
        wb->setColumnTextFormat(0, 3);
        const auto changed = xfCrc(workbookStreamOf(wb->toBytes(QString(), &e)));
        QCOMPARE(changed.first, 63);
        QVERIFY(changed.second != 0x2068C4D7u);
    }

    // Document properties that Excel encrypted into the `encryption` stream are carried over: read
    // with the key the file was opened with, written under the new one, or in their own streams
    // again when the workbook is saved without a password.
    void encryptedPropertiesCarriedOver()
    {
        const QByteArray original = fixture(QStringLiteral("edr_Test_git_issue_477_crypto_keylength40.xls"));
        CompoundFile source;
        QVERIFY(readCompoundFile(original, source, QString(), nullptr));
        // Keys from the fixture's own FILEPASS and password, used to read what the fixture holds
        // in its encryption stream.
        const auto oldKeys = keysOf(original, QStringLiteral("password"));
        QVERIFY(oldKeys);
        std::vector<SummaryEntry> properties;
        QVERIFY(readEncryptedSummary(source.find(QStringLiteral("encryption"))->data, *oldKeys, properties));
        // The fixture carries two property streams there; the first is SummaryInformation, whose
        // data must start with the expected header bytes.
        QCOMPARE(properties.size(), size_t(2));
        QCOMPARE(properties[0].name, QStringLiteral("\x05SummaryInformation"));
        QVERIFY(properties[0].data.startsWith(QByteArray::fromHex("feff0000")));

        auto wb = Workbook::load(original, QStringLiteral("password"), nullptr);
        QVERIFY(wb);
        Error e;
        // Saved under a new password, so the properties must be decrypted with the old key and
        // encrypted again with the new one.
        const QByteArray file = wb->toBytes(QStringLiteral("Nuova1"), &e);
        CompoundFile saved;
        QVERIFY(readCompoundFile(file, saved, QString(), nullptr));
        QVERIFY(saved.find(QStringLiteral("encryption")));
        // SummaryInformation stays inside the encryption stream and is not written beside it.
        QVERIFY(!saved.find(QStringLiteral("\x05SummaryInformation")));
        const QString placeholder = QStringLiteral("\x05"
                                                   "DocumentSummaryInformation");
        QCOMPARE(saved.find(placeholder)->data, source.find(placeholder)->data);
        const std::vector<Rec> recs = records(workbookStreamOf(file));
        const auto filePass
            = std::find_if(recs.begin(), recs.end(), [](const Rec &r) { return r.type == rt::FilePass; });
        QVERIFY(filePass != recs.end());
        FilePass fp;
        QCOMPARE(parseFilePass(filePass->data, fp), FilePassType::SupportedRc4);
        QCOMPARE(fp.headerFlags & cryptoflag::DocPropsInClear, 0u); // "the properties are encrypted"
        // Keys from the saved file's FILEPASS with the new password.
        const auto newKeys = keysOf(file, QStringLiteral("Nuova1"));
        QVERIFY(newKeys);
        std::vector<SummaryEntry> carried;
        QVERIFY(readEncryptedSummary(saved.find(QStringLiteral("encryption"))->data, *newKeys, carried));
        QCOMPARE(carried.size(), properties.size());
        // Names and bytes must match entry by entry, in the same order.
        for (size_t i = 0; i < carried.size(); ++i) {
            QCOMPARE(carried[i].name, properties[i].name);
            QCOMPARE(carried[i].data, properties[i].data);
        }
        std::vector<SummaryEntry> underOldKey;
        // Under the old keys the stream must not give back the plain properties: reading fails,
        // finds no entry, or gives other bytes for the first.
        QVERIFY(!readEncryptedSummary(saved.find(QStringLiteral("encryption"))->data, *oldKeys, underOldKey)
                || underOldKey.empty() || underOldKey[0].data != properties[0].data);

        auto back = Workbook::load(file, QStringLiteral("Nuova1"), &e);
        QVERIFY2(back, qPrintable(e.message));
        // B2 of the first sheet holds 10; reading it shows the cells decrypt under the new key.
        QCOMPARE(back->cell(0, 1, 1), CellValue::fromNumber(10));
        CompoundFile plain;
        // Saved again with no password: the encryption stream goes away and each property returns
        // to a stream of its own name with the same bytes.
        QVERIFY(readCompoundFile(back->toBytes(QString(), &e), plain, QString(), nullptr));
        QVERIFY(!plain.find(QStringLiteral("encryption")));
        for (const SummaryEntry &p : properties)
            QCOMPARE(plain.find(p.name)->data, p.data);
    }

    // An `encryption` stream whose table of entries lies outside it cannot be carried over: the
    // workbook is refused as damaged rather than saved without its properties.
    void damagedEncryptedPropertiesAreRefused()
    {
        CompoundFile cf;
        QVERIFY(readCompoundFile(fixture(QStringLiteral("edr_Test_git_issue_477_crypto_keylength40.xls")), cf,
                                 QString(), nullptr));
        // Cutting the stream to 8000 bytes leaves its entry table pointing past the end.
        cf.find(QStringLiteral("encryption"))->data.truncate(8000);
        Error e;
        // The load itself must fail with Corrupt, so no workbook exists that could later be saved
        // without the properties.
        QVERIFY(!Workbook::load(compoundOf(cf.entries), QStringLiteral("password"), &e));
        QCOMPARE(e.code, ErrorCode::Corrupt);
    }

    // The streams of records beside the Workbook stream (a pivot table's cache, a shared workbook's
    // revision log and user names) are encrypted in place as it is, the block count starting again
    // at the beginning of each stream; read back in the clear with the key they were saved with.
    void recordStreamsBesideTheWorkbookEncryptedInPlace_data()
    {
        QTest::addColumn<QString>("path");
        // The first path names a storage and a stream inside it; the other two are streams at the
        // top level.
        QTest::newRow("pivot cache") << "_SX_DB_CUR/0001";
        QTest::newRow("revision log") << "Revision Log";
        QTest::newRow("user names") << "User Names";
    }

    void recordStreamsBesideTheWorkbookEncryptedInPlace()
    {
        QFETCH(QString, path);
        // records over three blocks, one with CONTINUE records, and one the format leaves in the clear
        QByteArray plain;
        // Written in the clear: a 0x00C6 record of 20 bytes, RRDINFO of 30, a 0x00C8 record of
        // 3000 bytes split into three parts of 1000, and EOF.
        RecordWriter w(plain);
        QByteArray filler(3000, '\0');
        // Byte i is i % 251, so bytes 1024 apart differ by 20 and a keystream taken for the wrong
        // block cannot match by chance.
        for (qsizetype i = 0; i < filler.size(); ++i)
            filler[i] = char(i % 251);
        w.write(0x00C6, filler.left(20));
        w.write(rt::RrdInfo, filler.mid(20, 30));
        // With a header before each part, data bytes run from offset 62 to 3069, so they cover
        // blocks 0 to 2 and the EOF header starts block 3.
        w.write(0x00C8, filler, {1000, 1000, 1000});
        w.write(rt::Eof, QByteArray());

        CompoundFile cf;
        QVERIFY(readCompoundFile(memberFile(), cf, QString(), nullptr));
        const QStringList names = path.split(u'/');
        // Built with its name, false as a stream, the plain bytes and empty last members; a
        // two-part path wraps it in an entry marked true that holds it as its only child.
        CfbEntry stream{names.last(), false, plain, {}, {}};
        if (names.size() == 2)
            cf.entries.push_back(CfbEntry{names.first(), true, {}, {}, {stream}});
        else
            cf.entries.push_back(stream);
        Error e;
        // Loaded with no password and saved with one, so the added stream goes from clear to
        // encrypted.
        auto wb = Workbook::load(compoundOf(cf.entries), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        const QByteArray file = wb->toBytes(QStringLiteral("Nuova1"), &e);
        CompoundFile saved;
        QVERIFY(readCompoundFile(file, saved, QString(), nullptr));
        const CfbEntry *encrypted = entryAt(saved, path);
        QVERIFY(encrypted);
        // Encryption in place keeps the stream's size.
        QCOMPARE(encrypted->data.size(), plain.size());

        // What the format asks, byte by byte: headers and RRDINFO in the clear, the rest XORed with
        // the keystream of the 1024-byte block the byte lies in, counted from the stream's start.
        const auto keys = keysOf(file, QStringLiteral("Nuova1"));
        QVERIFY(keys);
        QByteArray expected = plain;
        std::vector<std::uint8_t> pad(1024);
        // -1 matches no block, so the first byte always generates a keystream.
        int padBlock = -1;
        auto xorAt = [&](qsizetype p) {
            // The keystream is regenerated only when p enters a new 1024-byte block; e.g. p = 1500
            // uses block 1's keystream at index 476.
            if (p / 1024 != padBlock) {
                padBlock = int(p / 1024);
                // Each block's key comes from its number counted from this stream's own start, not
                // from the Workbook stream's.
                const BlockKeys::Key k = keys->blockKey(quint32(padBlock));
                Rc4(k.bytes.data(), k.size).keystream(pad.data(), pad.size());
            }
            expected[p] = char(quint8(expected[p]) ^ pad[size_t(p % 1024)]);
        };
        // Walks the plain stream by headers: each record takes 4 plus its length bytes, and the
        // walk stops once fewer than 4 bytes remain.
        for (qsizetype at = 0; at + 4 <= plain.size(); at += 4 + get16(plain.constData() + at + 2)) {
            // RRDINFO is left whole, header and data, in the clear.
            if (get16(plain.constData() + at) == rt::RrdInfo)
                continue;
            // Only data bytes are XORed; the 4-byte headers stay in the clear, CONTINUE headers
            // included.
            for (qsizetype p = at + 4; p < at + 4 + get16(plain.constData() + at + 2); ++p)
                xorAt(p);
        }
        // Guards against a walk that XORed nothing, which would make the next comparison pass
        // against the plain bytes.
        QVERIFY(expected != plain);
        QCOMPARE(encrypted->data, expected);

        auto back = Workbook::load(file, QStringLiteral("Nuova1"), &e);
        QVERIFY2(back, qPrintable(e.message));
        CompoundFile clear;
        QVERIFY(readCompoundFile(back->toBytes(QString(), &e), clear, QString(), nullptr));
        // Saved again without password, the stream must come back as the original clear bytes.
        QCOMPARE(entryAt(clear, path)->data, plain);
    }

    // The workbook's stream is read in place when it can be; a stream beside it that could be read in
    // place too (an Excel 95 "Book" left in the file) keeps its bytes all the same.
    void streamBesideTheWorkbookKeepsItsBytes()
    {
        // 6000 bytes, above the 4096-byte mini-stream cutoff of compound files, so Book sits in
        // full sectors like the Workbook stream.
        QByteArray book(6000, '\0');
        for (qsizetype i = 0; i < book.size(); ++i)
            book[i] = char(i * 7);
        CompoundFile cf;
        // Book comes before Workbook in the entry list.
        cf.entries.push_back(CfbEntry{QStringLiteral("Book"), false, book, {}, {}});
        cf.entries.push_back(
            CfbEntry{QStringLiteral("Workbook"), false, workbookStreamOf(memberFile()), {}, {}});
        Error e;
        auto wb = Workbook::load(compoundOf(cf.entries), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        // The last member's name shows the Workbook stream itself was read.
        QCOMPARE(wb->cell(0, 199, 1).text, QStringLiteral("socio n. 200"));
        CompoundFile saved;
        QVERIFY(readCompoundFile(wb->toBytes(QString(), &e), saved, QString(), nullptr));
        QVERIFY(saved.find(QStringLiteral("Book")));
        QCOMPARE(saved.find(QStringLiteral("Book"))->data, book);
    }

    void offsetsAreRecomputed()
    {
        // Enough strings for many CONTINUE records, long ones crossing them in both encodings, and
        // enough rows for several row blocks.
        auto wb = Workbook::load(fixture(QStringLiteral("completo.xls")), TestPassword, nullptr);
        QVERIFY(wb);
        Error e;
        const int s = wb->addWorksheet(QStringLiteral("Grande"), &e);
        // 3000 rows, one text each, rotating over 20 columns; 3000 distinct short texts fill many
        // SST records.
        for (int r = 0; r < 3000; ++r)
            wb->setCell(s, r, r % 20, CellValue::fromText(QStringLiteral("socio n. %1 di Città").arg(r)), &e);
        // 9000 characters of U+00E0 fit in one byte each but still exceed one record's data, so
        // this string crosses CONTINUE records in 8-bit form; the 10000 euro signs below need
        // UTF-16.
        wb->setCell(s, 3000, 0, CellValue::fromText(QString(9000, QChar(0xE0))), &e);
        wb->setCell(s, 3001, 0, CellValue::fromText(QString(10000, QChar(0x20AC))), &e);
        wb->setCell(s, 3002, 0,
                    CellValue::fromText(QStringLiteral("x").repeated(5) + QString(3, QChar(0x20AC))), &e);
        const QByteArray file = wb->toBytes(QString(), &e); // plain, so that the records can be walked
        const QByteArray stream = workbookStreamOf(file);
        const std::vector<Rec> recs = records(stream);
        // Every record's start offset mapped to its type, so an EXTSST offset can be checked to
        // land in a record whose start it names.
        std::map<qsizetype, quint16> typeAt;
        for (const Rec &r : recs)
            typeAt[r.at] = r.type;

        int sheets = 0, sstParts = 0;
        for (const Rec &r : recs) {
            sheets += r.type == rt::BoundSheet;
            // SST and every CONTINUE in the stream are counted together; more than five shows the
            // table spans several records.
            if (r.type == rt::Sst || r.type == rt::Continue)
                ++sstParts;
            // No record's data may exceed MaxRecordData, each CONTINUE included.
            QVERIFY(r.data.size() <= MaxRecordData);
        }
        // The fixture's sheets plus Grande make six BOUNDSHEET records.
        QCOMPARE(sheets, 6);
        QVERIFY(verifyOffsets(stream) >= 1);
        QVERIFY(sstParts > 5);
        // each EXTSST bucket points at the start of a string
        auto ext = std::find_if(recs.begin(), recs.end(), [](const Rec &r) { return r.type == rt::ExtSst; });
        QVERIFY(ext != recs.end());
        auto back = Workbook::load(file, QString(), &e);
        QVERIFY(back);
        // The first 16-bit value of EXTSST is how many strings each bucket covers.
        const quint16 perBucket = get16(ext->data.constData());
        // Entries are 8 bytes each after that 2-byte value; the bound stops before a partial
        // entry.
        for (qsizetype b = 0; 2 + 8 * (b + 1) <= ext->data.size(); ++b) {
            // The absolute stream offset of the bucket's first string.
            const qsizetype ib = get32(ext->data.constData() + 2 + 8 * b);
            // Its offset within its record; subtracting it must give a record's start.
            const quint16 inRecord = get16(ext->data.constData() + 6 + 8 * b);
            QVERIFY(typeAt.count(ib - inRecord));
            // Bucket b begins at string b * perBucket; e.g. with 8 per bucket, bucket 3 starts at
            // string 24.
            const QString expected = back->sharedStrings().text(quint32(b * perBucket));
            // A string begins with its 16-bit character count, so the offset is right when that
            // count equals the expected string's length.
            QCOMPARE(get16(stream.constData() + ib), quint16(expected.size()));
        }
        QCOMPARE(back->cell(s, 3000, 0).text, QString(9000, QChar(0xE0)));
        QCOMPARE(back->cell(s, 3001, 0).text, QString(10000, QChar(0x20AC)));
        QCOMPARE(back->cell(s, 2999, 2999 % 20).text, QStringLiteral("socio n. 2999 di Città"));
    }

    void autoFitFollowsTheLongestText()
    {
        auto wb = Workbook::createNew();
        Error e;
        wb->setCell(0, 0, 0, CellValue::fromText(QStringLiteral("ID")), &e);
        wb->setCell(0, 0, 1, CellValue::fromText(QStringLiteral("Ragione Sociale/Cognome Nome")), &e);
        wb->setCell(0, 5, 1, CellValue::fromText(QStringLiteral("Rossi")), &e);
        // Column F holds no text, so the fit must leave its width as it was.
        const int untouched = wb->columnWidth(0, 5);
        wb->autoFitUsedColumns(0);
        QVERIFY(wb->columnWidth(0, 0) < 4 * 256); // narrower than the default
        // Column B's longest text, 28 characters, must give a width between 20 and 35 characters
        // in 1/256 units; the shorter Rossi does not decide it.
        QVERIFY(wb->columnWidth(0, 1) > 20 * 256);
        QVERIFY(wb->columnWidth(0, 1) < 35 * 256);
        QCOMPARE(wb->columnWidth(0, 5), untouched);
        auto back = reload(*wb);
        // The fitted width is saved and read back unchanged.
        QCOMPARE(back->columnWidth(0, 1), wb->columnWidth(0, 1));
    }

    void unchangedRowBlocksAreCarriedOver_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("text"); // written there before the column fit; none for row -1
        QTest::addColumn<QList<int>>("rebuilt");
        QTest::addColumn<int>("newStrings");
        // Each row: the cell to write (row -1 for none), its text, the row blocks expected to
        // differ from the file as read, and how many strings the table gains.
        QTest::newRow("column fit only") << -1 << 0 << QString() << QList<int>{} << 0;
        // B1 already holds socio n. 1, so writing it again changes nothing and no block is
        // rebuilt.
        QTest::newRow("the same text again") << 0 << 1 << "socio n. 1" << QList<int>{} << 0;
        // IV1 lies in block 0 (rows 0 to 31) and needs one new string.
        QTest::newRow("IV1") << 0 << 255 << "0612345678" << QList<int>{0} << 1;
        // Row 100 is in block 3 (100 / 32 = 3).
        QTest::newRow("a member in the middle") << 100 << 1 << "Rossi" << QList<int>{3} << 1;
        // socio n. 3 is already in the table, so only block 4 (row 150) changes and no string is
        // added.
        QTest::newRow("a text the table has") << 150 << 1 << "socio n. 3" << QList<int>{4} << 0;
        // Row 500 joins the last block, block 6, and the block count stays seven.
        QTest::newRow("a row past the last") << 500 << 0 << "nuovo" << QList<int>{6} << 1;
    }

    void unchangedRowBlocksAreCarriedOver()
    {
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, text);
        QFETCH(QList<int>, rebuilt);
        QFETCH(int, newStrings);
        const QByteArray original = memberFile();
        auto before = Workbook::load(original, QString(), nullptr);
        auto wb = Workbook::load(original, QString(), nullptr);
        QVERIFY(before && wb);
        Error e;
        if (row >= 0)
            QVERIFY(wb->setCell(0, row, col, CellValue::fromText(text), &e));
        // as the start-up does: the text format on a column whose cells have it, and the column fit
        wb->setColumnTextFormat(0, 2);
        wb->autoFitUsedColumns(0);
        // Row blocks of the untouched file, compared one by one with those just saved.
        const QList<QByteArray> was = rowBlocks(workbookStreamOf(original));
        const QByteArray stream = workbookStreamOf(wb->toBytes(QString(), &e));
        const QList<QByteArray> now = rowBlocks(stream);
        QCOMPARE(was.size(), 7);
        QCOMPARE(now.size(), was.size());
        for (int b = 0; b < was.size(); ++b)
            QVERIFY2((now[b] == was[b]) != rebuilt.contains(b),
                     qPrintable(QStringLiteral("block %1").arg(b)));
        QCOMPARE(verifyOffsets(stream), 1);

        // what was kept reads back as it was, encrypted too, with the strings it points at
        auto back = Workbook::load(wb->toBytes(TestPassword, &e), TestPassword, &e);
        QVERIFY2(back, qPrintable(e.message));
        QCOMPARE(back->sharedStrings().size(), before->sharedStrings().size() + quint32(newStrings));
        // Rows up to 200, or up to the written row if later, across all columns; the written cell
        // is the only one expected to differ.
        for (int r = 0; r <= std::max(200, row); ++r) {
            for (int c = 0; c < MaxColumns; ++c) {
                const CellValue expected
                    = r == row && c == col ? CellValue::fromText(text) : before->cell(0, r, c);
                QVERIFY2(back->cell(0, r, c) == expected,
                         qPrintable(columnLetters(c) + QString::number(r + 1)));
            }
        }
        QCOMPARE(back->columnWidth(0, 1), wb->columnWidth(0, 1));
        // The column fit must have changed column B's width from the file as read.
        QVERIFY(back->columnWidth(0, 1) != before->columnWidth(0, 1));
    }

    void tablesNotInBlocksAreReadAndRebuilt_data()
    {
        // A1 = 1, A2 = 2, B2 = 3 however the records come; ROW records and DBCELLs as other writers leave
        // them.
        const QByteArray a1 = numberRecord(0, 0, 1), a2 = numberRecord(1, 0, 2), b2 = numberRecord(1, 1, 3);
        const QByteArray rows = rowRecord(0) + rowRecord(1);
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("keptAsRead");
        const QByteArray block = rows + a1 + a2 + b2;
        // dbCellRecord is given the size of the block before it.
        QTest::newRow("one block, in order") << block + dbCellRecord(int(block.size())) << true;
        QTest::newRow("no DBCELL") << rows + a1 + a2 + b2 << false;
        QTest::newRow("no ROW records") << a1 + a2 + b2 << false;
        QTest::newRow("cells out of order") << rows + b2 + a1 + a2 + dbCellRecord(int(block.size())) << false;
        QTest::newRow("a cell given twice")
            << rows + a1 + numberRecord(0, 0, 9) + a2 + b2 + dbCellRecord(int(block.size()) + 18) << false;
        // An 8-byte record of another type sits between A1 and A2, hence the size plus 8.
        QTest::newRow("another record between cells") << rows + a1 + QByteArray::fromHex("a000040001000100")
                + a2 + b2
                + dbCellRecord(int(block.size()) + 8) << false;
        QTest::newRow("blocks with rows in common")
            << rows + a1 + dbCellRecord(58) + rowRecord(1) + a2 + b2 + dbCellRecord(56) << false;
    }

    void tablesNotInBlocksAreReadAndRebuilt()
    {
        QFETCH(QByteArray, table);
        QFETCH(bool, keptAsRead);
        Error e;
        auto wb = Workbook::load(handMadeFile(table), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        // In the duplicate case the later record for A1, holding 9, wins.
        const bool twice = QByteArray(QTest::currentDataTag()).contains("twice");
        QCOMPARE(wb->cell(0, 0, 0), CellValue::fromNumber(twice ? 9 : 1));
        QCOMPARE(wb->cell(0, 1, 0), CellValue::fromNumber(2));
        QCOMPARE(wb->cell(0, 1, 1), CellValue::fromNumber(3));
        QCOMPARE(wb->lastUsedRow(0), 1);
        QCOMPARE(wb->lastUsedColumn(0), 1);

        const QByteArray stream = workbookStreamOf(wb->toBytes(QString(), &e));
        QCOMPARE(verifyOffsets(stream), 1);
        const QList<QByteArray> blocks = rowBlocks(stream);
        QCOMPARE(blocks.size(), 1);
        // Only the well-formed block is written back as read; every other layout is rebuilt as one
        // block.
        QCOMPARE(blocks[0] == table, keptAsRead);
        // the cells come in order in the block written
        std::vector<std::pair<int, int>> cells;
        for (const Rec &r : records(blocks[0])) {
            if (r.type == rt::Number)
                cells.emplace_back(get16(r.data.constData()), get16(r.data.constData() + 2));
        }
        // Row by row, then column by column, whatever order the records were read in.
        QCOMPARE(cells, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}}));
        auto back = Workbook::load(wb->toBytes(QString(), &e), QString(), &e);
        QVERIFY(back);
        QCOMPARE(back->cell(0, 0, 0), wb->cell(0, 0, 0));
        QCOMPARE(back->cell(0, 1, 1), CellValue::fromNumber(3));
    }

    void textFormatRebuildsOnlyTheBlocksWithCellsToChange_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<bool>("rebuilt");
        // Column C was text-formatted when memberFile was built, so nothing changes.
        QTest::newRow("a column already text") << 2 << false;
        // Each block holds texts of column B in the general format, so every block is rebuilt.
        QTest::newRow("a column of general texts") << 1 << true;
        QTest::newRow("a column of numbers") << 3 << true;
        // Column H has no cells; only the column's format changes and no block is touched.
        QTest::newRow("an empty column") << 7 << false;
    }

    void textFormatRebuildsOnlyTheBlocksWithCellsToChange()
    {
        QFETCH(int, col);
        QFETCH(bool, rebuilt);
        const QByteArray original = memberFile();
        auto wb = Workbook::load(original, QString(), nullptr);
        QVERIFY(wb);
        wb->setColumnTextFormat(0, col);
        Error e;
        const QByteArray saved = wb->toBytes(QString(), &e);
        const QList<QByteArray> was = rowBlocks(workbookStreamOf(original));
        const QList<QByteArray> now = rowBlocks(workbookStreamOf(saved));
        QCOMPARE(now.size(), was.size());
        for (int b = 0; b < was.size(); ++b)
            QVERIFY2((now[b] != was[b]) == rebuilt, qPrintable(QStringLiteral("block %1").arg(b)));
        auto back = Workbook::load(saved, QString(), &e);
        QVERIFY(back);
        for (int r = 0; r < 200; ++r) {
            // Every row's cell must now read as text-formatted while its value stays what the
            // loaded workbook holds.
            QVERIFY2(back->isCellTextFormat(0, r, col), qPrintable(QString::number(r + 1)));
            QCOMPARE(back->cell(0, r, col), wb->cell(0, r, col));
        }
    }

    // The shared strings read are carried over and those added follow them: the records come out
    // as if the whole table had been written again, EXTSST included.
    void addedStringsGoOnAsIfTheTableWereWrittenAgain_data()
    {
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QStringList>("added");
        // Each row pairs strings read from a saved file with strings added after loading it.
        QStringList few{QStringLiteral("ID"), QStringLiteral("Città"), QStringLiteral("€ 25")};
        // over many CONTINUE records, long strings crossing them in both widths
        QStringList many;
        for (int i = 0; i < 3000; ++i)
            many << QStringLiteral("socio n. %1 di Città").arg(i);
        // Index 1000 becomes 9000 one-byte characters and 2000 becomes 10000 UTF-16 ones, so long
        // strings cross CONTINUE records in both widths.
        many[1000] = QString(9000, QChar(0xE0));
        many[2000] = QString(10000, QChar(0x20AC));
        QStringList buckets8; // 1024 strings: 8 to a bucket, 9 once ten more are added
        for (int i = 0; i < 1024; ++i)
            buckets8 << QStringLiteral("voce %1").arg(i);
        QStringList shortOnes;
        for (int i = 0; i < 10; ++i)
            shortOnes << QStringLiteral("0521 %1").arg(i, 6, 10, QLatin1Char('0'));
        const QStringList longOnes{QString(9000, QLatin1Char('x')), QString(5000, QChar(0x20AC)),
                                   QStringLiteral("ultimo")};
        QTest::newRow("one record, short strings added") << few << shortOnes;
        QTest::newRow("one record, long strings added") << few << longOnes;
        QTest::newRow("CONTINUE records, nothing added") << many << QStringList();
        QTest::newRow("CONTINUE records, short strings added") << many << shortOnes;
        QTest::newRow("CONTINUE records, long strings added") << many << longOnes;
        QTest::newRow("more strings to a bucket") << buckets8 << shortOnes;
    }

    void addedStringsGoOnAsIfTheTableWereWrittenAgain()
    {
        QFETCH(QStringList, read);
        QFETCH(QStringList, added);
        Error e;
        // Puts text i at row from + i and column (from + i) % 3; the offset keeps added strings in
        // rows after the read ones.
        auto fill = [&](Workbook &wb, const QStringList &texts, int from) {
            for (int i = 0; i < texts.size(); ++i)
                QVERIFY(wb.setCell(0, from + i, (from + i) % 3, CellValue::fromText(texts[i]), &e));
        };
        // first is saved and reloaded to get a table read from a file; whole writes the same texts
        // in one go as the reference.
        auto first = Workbook::createNew();
        fill(*first, read, 0);
        auto wb = Workbook::load(first->toBytes(QString(), &e), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        fill(*wb, added, int(read.size()));
        auto whole = Workbook::createNew();
        fill(*whole, read, 0);
        fill(*whole, added, int(read.size()));

        const QByteArray stream = workbookStreamOf(wb->toBytes(QString(), &e));
        // The SST and its CONTINUE records must be byte for byte what a single write of all the
        // strings gives.
        QCOMPARE(sstRecordsOf(stream), sstRecordsOf(workbookStreamOf(whole->toBytes(QString(), &e))));
        for (const Rec &r : records(stream))
            QVERIFY(r.data.size() <= MaxRecordData);

        auto back = Workbook::load(wb->toBytes(TestPassword, &e), TestPassword, &e);
        QVERIFY2(back, qPrintable(e.message));
        const QStringList all = read + added;
        QCOMPARE(back->sharedStrings().size(), quint32(all.size()));
        for (int i = 0; i < all.size(); ++i)
            QVERIFY2(back->cell(0, i, i % 3).text == all[i], qPrintable(QString::number(i)));
        // bucketFaults is expected to return an empty text when every EXTSST bucket points at its
        // string.
        QCOMPARE(bucketFaults(stream, back->sharedStrings()), QString());
    }

    // Tables other writers leave: split as they chose, or not only strings. Strings added after them
    // read back as themselves, and EXTSST points at every bucket's string.
    void stringsAddedToTablesOfOtherWriters_data()
    {
        QStringList texts;
        for (int i = 0; i < 20; ++i)
            texts << QStringLiteral("voce %1").arg(i);
        texts[7] = QStringLiteral("Città di Castello, € 25");
        // Concatenates the encoded strings from index from up to, but not including, to.
        auto encoded = [&](int from, int to) {
            QByteArray out;
            for (int i = from; i < to; ++i)
                out += encodeUnicodeString(texts[i]);
            return out;
        };
        // The SST header: a total of 40, then the given unique count.
        auto head = [](quint32 unique) {
            QByteArray h;
            append32(h, 40);
            append32(h, unique);
            return h;
        };
        // string 7 (UTF-16) crosses from the SST into the first CONTINUE after five characters
        const QByteArray seven = encodeUnicodeString(texts[7]);
        // seven.first(3 + 10) keeps the 3-byte string header and five UTF-16 characters of 2 bytes
        // each.
        const QByteArray split = framedRecord(rt::Sst, head(20) + encoded(0, 7) + seven.first(3 + 10))
            + framedRecord(rt::Continue, '\x01' + seven.sliced(13) + encoded(8, 13))
            + framedRecord(rt::Continue, encoded(13, 20));
        QStringList longTexts = texts;
        // The last string, 9000 one-byte characters, pushes the single SST record past 8224 bytes.
        longTexts[19] = QString(9000, QLatin1Char('y'));
        QByteArray longRecord = head(20);
        for (const QString &t : longTexts)
            longRecord += encodeUnicodeString(t);

        QTest::addColumn<QByteArray>("sst");
        QTest::addColumn<QStringList>("read");
        QTest::newRow("records of a few strings each") << split << texts;
        // a string past the count stays out of the numbering
        QTest::newRow("count understated")
            << framedRecord(rt::Sst, head(19) + encoded(0, 20)) << texts.first(19);
        QTest::newRow("one record past 8224 bytes") << framedRecord(rt::Sst, longRecord) << longTexts;
    }

    void stringsAddedToTablesOfOtherWriters()
    {
        QFETCH(QByteArray, sst);
        QFETCH(QStringList, read);
        QByteArray table;
        // One ROW per string, then one LABELSST per row pointing column A at string r, then a
        // DBCELL after the whole table.
        for (int r = 0; r < read.size(); ++r)
            table += rowRecord(r);
        for (int r = 0; r < read.size(); ++r)
            table += labelSstRecord(r, 0, quint32(r));
        table += dbCellRecord(int(table.size()));
        Error e;
        auto wb = Workbook::load(handMadeFile(table, sst), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        QCOMPARE(wb->sharedStrings().size(), quint32(read.size()));
        QStringList added;
        // 30 new strings in column B of rows 0 to 29, then 8000 euro signs in row 40, whose 16000
        // UTF-16 bytes need several records.
        for (int i = 0; i < 30; ++i) {
            added << QStringLiteral("nuova %1").arg(i);
            QVERIFY(wb->setCell(0, i, 1, CellValue::fromText(added.last()), &e));
        }
        QVERIFY(wb->setCell(0, 40, 1, CellValue::fromText(QString(8000, QChar(0x20AC))), &e));
        added << QString(8000, QChar(0x20AC));

        const QByteArray stream = workbookStreamOf(wb->toBytes(QString(), &e));
        for (const Rec &r : records(stream))
            QVERIFY(r.data.size() <= MaxRecordData);
        // Only the Workbook stream is wrapped again, so the reload sees just the records written.
        auto back = Workbook::load(compoundOf(stream), QString(), &e);
        QVERIFY2(back, qPrintable(e.message));
        // Every read string keeps its index and the 31 added ones follow them.
        QCOMPARE(back->sharedStrings().size(), quint32(read.size() + added.size()));
        for (int r = 0; r < read.size(); ++r)
            QCOMPARE(back->cell(0, r, 0).text, read[r]);
        for (int i = 0; i < 30; ++i)
            QCOMPARE(back->cell(0, i, 1).text, added[i]);
        QCOMPARE(back->cell(0, 40, 1).text, added.last());
        QCOMPARE(bucketFaults(stream, back->sharedStrings()), QString());
    }

    // A text already in the table is used again, whether it was read or added, by a pass over the
    // table or, after a run of adds, by its index (grown on the way for the longest run).
    void stringsAreNotRepeated_data()
    {
        QTest::addColumn<int>("adds");
        QTest::newRow("one add") << 1;
        QTest::newRow("a run of adds") << 20;
        QTest::newRow("a run past the first index") << 2000;
    }

    void stringsAreNotRepeated()
    {
        QFETCH(int, adds);
        auto wb = Workbook::load(memberFile(), QString(), nullptr);
        QVERIFY(wb);
        const quint32 read = wb->sharedStrings().size();
        Error e;
        // A new text in column F for each row.
        for (int i = 0; i < adds; ++i)
            QVERIFY(wb->setCell(0, i, 5, CellValue::fromText(QStringLiteral("nuova %1").arg(i)), &e));
        // A text read from the file, used again: no string is added.
        QVERIFY(wb->setCell(0, 0, 6, CellValue::fromText(QStringLiteral("socio n. 7")), &e));
        // The first added text, found again.
        QVERIFY(wb->setCell(0, 1, 6, CellValue::fromText(QStringLiteral("nuova 0")), &e));
        // The last added text, found again after the run.
        QVERIFY(wb->setCell(0, 2, 6, CellValue::fromText(QStringLiteral("nuova %1").arg(adds - 1)), &e));
        QVERIFY(wb->setCell(0, 3, 6, CellValue::fromText(QStringLiteral("Socio n. 7")), &e)); // case counts
        // Only the adds and the capitalised Socio n. 7 grow the table; e.g. with 20 adds it grows
        // by 21.
        QCOMPARE(wb->sharedStrings().size(), read + quint32(adds) + 1);
        auto back = reload(*wb);
        QVERIFY(back);
        QCOMPARE(back->cell(0, 0, 6).text, QStringLiteral("socio n. 7"));
        QCOMPARE(back->cell(0, 1, 6).text, QStringLiteral("nuova 0"));
        QCOMPARE(back->cell(0, 3, 6).text, QStringLiteral("Socio n. 7"));
        QCOMPARE(back->sharedStrings().size(), read + quint32(adds) + 1);
    }

    // A look-up into a block kept as read reads the row's records alone: rows are told apart by
    // their cells, not by records that follow a formula, and a block read after an edit answers the
    // same.
    void lookUpsInABlockKeptAsRead()
    {
        // Packs the given integers as consecutive 16-bit values through append16.
        auto data = [](std::initializer_list<int> words) {
            QByteArray d;
            for (int w : words)
                append16(d, quint16(w));
            return d;
        };
        // MULRK begins with row 0 and first column 1, then per cell an XF (15) and a 32-bit RK,
        // and ends with the last column, 3.
        QByteArray mulRk = data({0, 1}); // B1:D1 = 1, 2, 3
        for (int v : {1, 2, 3})
            mulRk += data({15}) + [&] {
                QByteArray rk;
                // The value shifted left two bits with 0x02 set, so 1 becomes 6, 2 becomes 10 and
                // 3 becomes 14.
                append32(rk, quint32(v) << 2 | 0x02);
                return rk;
            }();
        mulRk += data({3});
        // A2: a formula with a text result, in the STRING record after it, whose length (2) reads
        // like a row number; E2 follows it
        const QByteArray formula
            = data({1, 0, 15, 0, 0, 0, 0xFFFF, 0, 0, 0, 3}) + QByteArray::fromHex("1e0100");
        // Length 2, a flags byte of 0 for one-byte characters, then the characters.
        const QByteArray string = data({2}) + QByteArray::fromHex("00") + "ab";
        // Row 3, column 255, XF 15, value 1 and a 0 that makes it a boolean, so IV4 reads true.
        const QByteArray boolErr = data({3, 255, 15}) + QByteArray::fromHex("0100");
        QByteArray table;
        for (int r = 0; r < 4; ++r)
            table += rowRecord(r);
        // Row 0: B1:D1 from the MULRK, then F1 = 7.5.
        table += framedRecord(rt::MulRk, mulRk) + numberRecord(0, 5, 7.5);
        table
            += framedRecord(rt::Formula, formula) + framedRecord(rt::String, string) + numberRecord(1, 4, 8);
        table += numberRecord(3, 0, 4) + framedRecord(rt::BoolErr, boolErr); // none in row 3
        // The DBCELL is given the size of everything before it in the block.
        table += dbCellRecord(int(table.size()));

        // Every non-empty cell after load; all others must read empty, and row 2 has none until
        // the edit.
        std::map<std::pair<int, int>, CellValue> expected{
            {{0, 1}, CellValue::fromNumber(1)},
            {{0, 2}, CellValue::fromNumber(2)},
            {{0, 3}, CellValue::fromNumber(3)},
            {{0, 5}, CellValue::fromNumber(7.5)},
            {{1, 0}, CellValue::fromText(QStringLiteral("ab"))},
            {{1, 4}, CellValue::fromNumber(8)},
            {{3, 0}, CellValue::fromNumber(4)},
            {{3, 255}, CellValue::fromBool(true)},
        };
        Error e;
        auto wb = Workbook::load(handMadeFile(table), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        // On load the block stays as read, not parsed.
        QVERIFY(!wb->sheetRecords(0).cells.blocks.at(0).parsed);
        auto verify = [&](const char *when) {
            // Rows 4 and 5 lie past the last ROW and must read empty.
            for (int r = 0; r < 6; ++r) {
                for (int c = 0; c < MaxColumns; ++c) {
                    const auto it = expected.find({r, c});
                    const CellValue want = it == expected.end() ? CellValue() : it->second;
                    QVERIFY2(wb->cell(0, r, c) == want,
                             qPrintable(QStringLiteral("%1: %2%3").arg(when, columnLetters(c)).arg(r + 1)));
                }
            }
        };
        verify("as read");
        QVERIFY(!wb->sheetRecords(0).cells.blocks.at(0).parsed); // look-ups leave it as read
        // An edit at G3 forces the block to be parsed.
        QVERIFY(wb->setCell(0, 2, 6, CellValue::fromNumber(9), &e));
        expected[{2, 6}] = CellValue::fromNumber(9);
        QVERIFY(wb->sheetRecords(0).cells.blocks.at(0).parsed);
        verify("after an edit");
    }
};

// Runs the tests without a GUI application; the moc include supplies the Q_OBJECT code for the
// class defined in this file.
QTEST_GUILESS_MAIN(TestXlsWriter)
#include "tst_xlswriter.moc"
