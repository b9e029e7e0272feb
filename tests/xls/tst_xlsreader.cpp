// Reading workbooks written by other programs, and refusing what is not one of ours to read.
#include "HandMadeBiff.h"
#include "TestFiles.h"
#include "XlsWorkbook.h"

#include <QtTest>

using namespace gestione;
using namespace gestione::xls;
using namespace gestione::test;

namespace {

// Loads a fixture by file name and passes that name as the display name; the tests below expect it
// in every error message. With no Error from the caller, the local one on the next line takes the
// report, so Workbook::load always gets a valid pointer.
std::unique_ptr<Workbook> load(const QString &name, const QString &password, Error *error = nullptr)
{
    Error e;
    auto wb = Workbook::load(fixture(name), password, error ? error : &e, name);
    return wb;
}

// Collects the sheet names in index order, so a workbook's sheets compare as one list against the
// expected names or against another workbook's.
QStringList names(const Workbook &wb)
{
    QStringList n;
    for (int i = 0; i < wb.sheetCount(); ++i)
        n << wb.sheetName(i);
    return n;
}

// What a hand-made workbook has wrong, for the rule on damaged workbooks.
enum class Damage {
    LeftoverByte,      // a byte, less than a character, at the end of a record before the string goes on
    NoLastEof,         // the stream ends where the last sheet's EOF should be
    NoGlobalsEof,      // the first sheet's BOF stands where the globals' EOF should be
    NoEofBeforeSheet,  // the next sheet's BOF stands where a sheet's EOF should be
    OffsetMissesBof,   // the sheets' offsets point past their BOF
    RecordCut,         // the stream ends inside a record
    SstDeclaresNone,   // the shared-string table says it holds no string, and holds two
    StringPastTable,   // a cell names a shared string the table does not hold
    OffsetsContradict, // one offset misses its BOF, the other points at the first sheet's
};

// A Workbook stream with sheets "A" and "B": on A, A1 and A2 the two shared strings "uno" and
// "Città €" (the second in two-byte characters), A3 the number 7; on B, A1 the number 2. Then the damage.
QByteArray damagedStream(Damage damage)
{
    // The second shared string is written two bytes per character through append16, so its seven
    // characters take fourteen bytes in wide. Its euro sign does not fit in one byte, which is why
    // this string is wide.
    const QString citta = QStringLiteral("Città €");
    QByteArray wide;
    for (QChar c : citta)
        append16(wide, c.unicode());
    // The table starts with two four-byte counts, the second zeroed for SstDeclaresNone. Then
    // comes "uno" as length 3 with option 0, and the header of the second string, length 7 with
    // option 1, whose characters are appended below.
    QByteArray sst = QByteArray::fromHex("02000000")
        + QByteArray::fromHex(damage == Damage::SstDeclaresNone ? "00000000" : "02000000")
        + QByteArray::fromHex("030000") + "uno" + QByteArray::fromHex("070001");
    QByteArray sstRecords;
    // For LeftoverByte the SST record holds the first three wide characters (six bytes) and one
    // stray byte "t", less than a character. The CONTINUE starts again with option 1 and the
    // remaining four characters, so a reader that drops the stray byte still gets "Città €", as
    // the test expects.
    if (damage == Damage::LeftoverByte)
        sstRecords = record(rt::Sst, sst + wide.left(6) + "t") + record(rt::Continue, "\x01" + wide.mid(6));
    else
        sstRecords = record(rt::Sst, sst + wide);

    // Index 5 lies past the two strings the table holds (indices 0 and 1), so A2 names a string
    // that is not there.
    const quint32 second = damage == Damage::StringPastTable ? 5 : 1;
    // Rows count from zero: A1 and A2 name shared strings 0 and second, and A3 is the number 7,
    // which the test reads as cell(0, 0..2, 0).
    const QByteArray sheetA = labelSstRecord(0, 0, 0) + labelSstRecord(1, 0, second) + numberRecord(2, 0, 7);
    const QByteArray sheetB = numberRecord(0, 0, 2);
    // Both sheets begin with these same BOF bytes. The globals' BOF below differs from them only
    // in its third byte.
    const QByteArray bofSheet = record(rt::Bof, QByteArray::fromHex("00061000bb0dcc070000000006000000"));
    const QByteArray eof = record(rt::Eof, QByteArray());

    QByteArray globals = record(rt::Bof, QByteArray::fromHex("00060500bb0dcc070000000006000000"));
    // boundA is where this BOUNDSHEET's data will start: the current globals size plus the
    // four-byte header. Its first four data bytes are written as zero here and later overwritten
    // by set32 with sheet A's position.
    const qsizetype boundA = globals.size() + 4;
    globals += record(rt::BoundSheet, QByteArray::fromHex("000000000000010041"));
    // Globals come first in the stream, so both positions taken from globals are offsets from the
    // stream start.
    const qsizetype boundB = globals.size() + 4;
    globals += record(rt::BoundSheet, QByteArray::fromHex("000000000000010042")) + sstRecords;
    // Each left-out EOF leaves the next record in its place. Without the globals' EOF, sheet A's
    // BOF follows the string table directly.
    if (damage != Damage::NoGlobalsEof)
        globals += eof;
    QByteArray a = bofSheet + sheetA;
    if (damage != Damage::NoEofBeforeSheet)
        a += eof;
    // Sheet B's EOF is added only here, after B's cells, so with NoLastEof the stream ends on B's
    // NUMBER record.
    QByteArray stream = globals + a + bofSheet + sheetB;
    if (damage != Damage::NoLastEof)
        stream += eof;
    // atA and atB are the true BOF positions. Since a already has or lacks its EOF, atB follows
    // whatever sheet A really holds.
    qsizetype atA = globals.size(), atB = globals.size() + a.size();
    // OffsetMissesBof moves A's offset 4 bytes into its BOF, past the header. It moves B's offset
    // back 4 bytes onto A's EOF, a bare four-byte header. Neither offset then points at a BOF.
    if (damage == Damage::OffsetMissesBof) {
        atA += 4;
        atB -= 4;
    } else if (damage == Damage::OffsetsContradict) {
        atB = atA;
        atA += 4;
    }
    set32(stream.data() + boundA, quint32(atA));
    set32(stream.data() + boundB, quint32(atB));
    // RecordCut removes B's four-byte EOF and the last 3 bytes of B's NUMBER, so the stream ends
    // inside a record rather than between two records.
    if (damage == Damage::RecordCut)
        stream.chop(eof.size() + 3);
    return stream;
}

// The data of a cell record at row 0, column 0, default format, followed by `rest`.
QByteArray cellData(const QByteArray &rest)
{
    return cellStart(0, 0) + rest;
}

} // namespace

// Each slot either loads a fixture file by name or builds a compound file in memory from hand-made
// records. It then checks what Workbook reports and, in several slots, what it saves.
class TestXlsReader : public QObject
{
    Q_OBJECT
private slots:
    // An error of 0 means the file must open. The encryption column is compared with
    // readEncryption(), and is empty for an unencrypted file. An empty sheets list skips the name
    // check.
    void fixturesOpenOrAreRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("encryption");
        QTest::addColumn<QStringList>("sheets");
        const QStringList five{"Foglio1", "Anagrafe", "Fatture", "Utilità", "Utente"};
        QTest::newRow("LibreOffice new, mini stream")
            << "nuovo.xls" << TestPassword << 0 << "RC4" << QStringList{"Foglio1"};
        QTest::newRow("LibreOffice full") << "completo.xls" << TestPassword << 0 << "RC4" << five;
        QTest::newRow("LibreOffice plain") << "completo_plain.xls"
                                           << "" << 0 << "" << five;
        QTest::newRow("worked-in") << "ricco.xls" << TestPassword << 0 << "RC4"
                                   << (five + QStringList{"Note"});
        QTest::newRow("RC4 of another tool") << "octool_rc4_pass_test.xls"
                                             << "123456" << 0 << "RC4" << QStringList();
        QTest::newRow("CryptoAPI 4.2 128-bit") << "msoffcrypto_rc4cryptoapi_password.xls"
                                               << "Password1234_" << 0 << "RC4 CryptoAPI" << QStringList();
        QTest::newRow("CryptoAPI 2.2 40-bit") << "edr_Test_git_issue_477_crypto_keylength40.xls"
                                              << "password" << 0 << "RC4 CryptoAPI" << QStringList();
        // The right password is given here, yet the file is refused: the refusal turns on the kind
        // of protection, not on the password.
        QTest::newRow("XOR obfuscation")
            << "msoffcrypto_xor_password_123456789012345.xls"
            << "123456789012345" << int(ErrorCode::UnsupportedProtection) << "" << QStringList();
    }

    // For an expected error, only the refusal is checked: no workbook, and the file name in the
    // message. The encryption column is read by QTEST directly, without QFETCH.
    void fixturesOpenOrAreRefused()
    {
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(int, error);
        QFETCH(QStringList, sheets);
        Error e;
        auto wb = load(file, password, &e);
        QCOMPARE(int(e.code), error);
        if (error) {
            QVERIFY(!wb);
            QVERIFY2(e.message.contains(file), qPrintable(e.message));
            return;
        }
        QVERIFY(wb);
        QTEST(wb->readEncryption(), "encryption");
        QVERIFY(wb->sheetCount() >= 1);
        if (!sheets.isEmpty())
            QCOMPARE(names(*wb), sheets);
    }

    void wrongPasswordRefusedForEachKind_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("RC4 LibreOffice") << "completo.xls";
        QTest::newRow("RC4 mini stream") << "nuovo.xls";
        QTest::newRow("CryptoAPI 128") << "msoffcrypto_rc4cryptoapi_password.xls";
        QTest::newRow("CryptoAPI 40") << "edr_Test_git_issue_477_crypto_keylength40.xls";
        QTest::newRow("RC4 other tool") << "octool_rc4_pass_test.xls";
    }

    // Three wrong passwords, the empty one among them, must each give WrongPassword rather than
    // any other code, for every encryption kind in the data.
    void wrongPasswordRefusedForEachKind()
    {
        QFETCH(QString, file);
        for (const QString &pw : {QStringLiteral("Mivo7316"), QStringLiteral("x"), QString()}) {
            Error e;
            QVERIFY(!load(file, pw, &e));
            QCOMPARE(e.code, ErrorCode::WrongPassword);
            QVERIFY(e.message.contains(QStringLiteral("password")));
        }
    }

    // minCells is a floor on the number of non-empty cells, so two workbooks that both read as
    // empty cannot pass the comparison.
    void encryptedFilesMatchTheirPlainTwins_data()
    {
        QTest::addColumn<QString>("encrypted");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("minCells");
        QTest::newRow("CryptoAPI") << "msoffcrypto_rc4cryptoapi_password.xls"
                                   << "Password1234_"
                                   << "msoffcrypto_rc4cryptoapi_password_plain.xls" << 2;
        QTest::newRow("RC4") << "completo.xls" << TestPassword << "completo_plain.xls" << 50;
        QTest::newRow("RC4 worked-in") << "ricco.xls" << TestPassword << "ricco_plain.xls" << 50;
    }

    // Compares each decrypted workbook with its unencrypted twin over every sheet's used range. On
    // a mismatch, the message names the cell as sheet, "!", column letters and the one-based row.
    void encryptedFilesMatchTheirPlainTwins()
    {
        QFETCH(QString, encrypted);
        QFETCH(QString, password);
        QFETCH(QString, plain);
        auto a = load(encrypted, password);
        auto b = load(plain, QString());
        QVERIFY(a && b);
        QCOMPARE(names(*a), names(*b));
        int cells = 0;
        for (int s = 0; s < a->sheetCount(); ++s) {
            QCOMPARE(a->lastUsedRow(s), b->lastUsedRow(s));
            QCOMPARE(a->lastUsedColumn(s), b->lastUsedColumn(s));
            // Rows and columns count from zero up to and including the last used one.
            for (int r = 0; r <= a->lastUsedRow(s); ++r) {
                for (int c = 0; c <= a->lastUsedColumn(s); ++c) {
                    const CellValue va = a->cell(s, r, c);
                    QVERIFY2(
                        va == b->cell(s, r, c),
                        qPrintable(
                            QStringLiteral("%1!%2%3").arg(a->sheetName(s), columnLetters(c)).arg(r + 1)));
                    cells += !va.isEmpty();
                }
            }
        }
        QFETCH(int, minCells);
        QVERIFY(cells >= minCells);
    }

    // Indices are zero-based, so cell(ana, 1, 7) is the second row, eighth column. It holds a
    // number-like text whose leading zero survives because it is text, in a column formatted as
    // text.
    void cellsAsTheOfficeSeesThem()
    {
        auto wb = load(QStringLiteral("completo.xls"), TestPassword);
        QVERIFY(wb);
        const int ana = wb->sheetIndex(QStringLiteral("Anagrafe"));
        const int fat = wb->sheetIndex(QStringLiteral("fatture")); // names compare without case
        const int uti = wb->sheetIndex(QStringLiteral("Utilità"));
        // Sheet 0 of this fixture is Foglio1, as the names list in the data shows, so each named
        // sheet found must have an index above 0.
        QVERIFY(ana > 0 && fat > 0 && uti > 0);
        QCOMPARE(wb->cell(ana, 1, 7), CellValue::fromText(QStringLiteral("0521234567")));
        QVERIFY(wb->isColumnTextFormat(ana, 7));
        QCOMPARE(wb->cell(fat, 2, 4), CellValue::fromNumber(37.5));
        // A whole number turns into text without decimals.
        QCOMPARE(wb->cell(fat, 1, 4).toText(), QStringLiteral("25"));
        QCOMPARE(wb->cell(fat, 1, 3).toText(), QStringLiteral("Quota associativa 2024 (€ 25)"));
        // A cell far outside the used range reads as a default CellValue, not as an error.
        QCOMPARE(wb->cell(ana, 200, 200), CellValue());
        QCOMPARE(wb->frozenRows(ana), 1);
        QCOMPARE(wb->frozenRows(0), 0);
        QCOMPARE(wb->cell(uti, 2, 0).text, QStringLiteral("Città"));
        const int ute = wb->sheetIndex(QStringLiteral("Utente"));
        QCOMPARE(wb->cell(ute, 1, 2).text, QStringLiteral("àèéìòù ÀÈÉÌÒÙ ç"));
    }

    // The cell keeps its serial number 45000 while displayText applies the cell's number format.
    // The formula result, the percentage and the decimal below go through the same path.
    void formattedNumbersAsShown()
    {
        auto wb = load(QStringLiteral("ricco.xls"), TestPassword);
        QVERIFY(wb);
        const int fat = wb->sheetIndex(QStringLiteral("Fatture"));
        const int note = wb->sheetIndex(QStringLiteral("Note"));
        QCOMPARE(wb->cell(fat, 1, 4), CellValue::fromNumber(45000));
        QCOMPARE(wb->displayText(fat, 1, 4), QStringLiteral("15/03/2023"));
        QCOMPARE(wb->displayText(fat, 1, 12), QStringLiteral("1566.33")); // a formula's result
        QCOMPARE(wb->displayText(note, 6, 3), QStringLiteral("100%"));
        QCOMPARE(wb->displayText(note, 4, 1), QStringLiteral("3.14159"));
    }

    // Elapsed times count their largest unit past the next one up ("[h]" past the day); what
    // LibreOffice shows for each of these.
    void elapsedTimesAsTheSpreadsheetsShowThem_data()
    {
        QTest::addColumn<QString>("format"); // "#46" for the built-in "[h]:mm:ss"
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        // 23464.0416666667 days times 24 is 563136 + 1 = 563137 hours, with nothing left over for
        // minutes or seconds.
        QTest::newRow("hours past the day") << "[h]:mm:ss" << 23464.0416666667 << "563137:00:00";
        QTest::newRow("built-in 46") << "#46" << 23464.0416666667 << "563137:00:00";
        QTest::newRow("a day and a half") << "[h]:mm:ss" << 1.5 << "36:00:00";
        QTest::newRow("zero") << "[h]:mm:ss" << 0.0 << "0:00:00";
        // 0.99999999 days is 86399.999 seconds. That rounds to 86400, so it shows a full 24 hours.
        QTest::newRow("rounded up to the day") << "[h]:mm:ss" << 0.99999999 << "24:00:00";
        // 2.7500058 days is 237600.5 seconds, rounded to 237601, which is 66 hours, 0 minutes and
        // 1 second.
        QTest::newRow("rounded to the second") << "[h]:mm:ss" << 2.7500058 << "66:00:01";
        QTest::newRow("negative") << "[h]:mm:ss" << -0.25 << "-6:00:00";
        // 0.04166 days is 59.99 minutes. With no seconds in the format it shows 59, not 60.
        QTest::newRow("minutes cut, not rounded") << "[h]:mm" << 0.04166 << "0:59";
        QTest::newRow("two-digit hours") << "[hh]:mm" << 0.0625 << "01:30";
        QTest::newRow("two-digit hours past 99") << "[HH]:MM:SS" << 10.5 << "252:00:00";
        QTest::newRow("minutes past the hour") << "[mm]:ss" << 0.0625 << "90:00";
        // 0.0001 days is 8.64 seconds, rounded to 9.
        QTest::newRow("one-digit minutes") << "[m]:ss" << 0.0001 << "0:09";
        QTest::newRow("seconds") << "[ss]" << 0.0625 << "5400";
        // 1.23456 days is 106665.98 seconds, rounded to 106666.
        QTest::newRow("seconds rounded") << "[s]" << 1.23456 << "106666";
        // 1.000005787 days is one day plus 0.5 seconds, and the half second shows as hundredths.
        QTest::newRow("hundredths") << "[h]:mm:ss.00" << 1.000005787 << "24:00:00.50";
        // 0.00001 days is 0.864 seconds, shown to one decimal as 0.9.
        QTest::newRow("tenths") << "[mm]:ss.0" << 0.00001 << "00:00.9";
        QTest::newRow("quoted text") << "[h]\"h \"mm\"m\"" << 1.5 << "36h 00m";
        QTest::newRow("first of two sections") << "[h]:mm:ss;@" << 3.25 << "78:00:00";
    }

    // Builds a one-cell workbook. A custom format string gets id 164 and its own FORMAT record,
    // while "#46" uses the built-in id and writes no FORMAT record. The single XF is 20 zero bytes
    // with the format id at offset 2.
    void elapsedTimesAsTheSpreadsheetsShowThem()
    {
        QFETCH(QString, format);
        QFETCH(double, value);
        QByteArray globals;
        quint16 id = 46;
        if (format != QLatin1String("#46")) {
            id = 164;
            QByteArray f;
            append16(f, id);
            f += encodeUnicodeString(format);
            globals += record(rt::Format, f);
        }
        QByteArray xf(20, '\0');
        set16(xf.data() + 2, id);
        globals += record(rt::Xf, xf);
        QByteArray number = QByteArray::fromHex("000000000000"); // A1, the XF above
        // The value's eight bytes are appended as the double is held in memory.
        number.append(reinterpret_cast<const char *>(&value), 8);
        CfbEntry wbs{
            QStringLiteral("Workbook"), false, biff8Stream(record(rt::Number, number), globals), {}, {}};
        Error e;
        auto wb = Workbook::load(compoundOf({wbs}), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        QTEST(wb->displayText(0, 0, 0), "shown");
        QString walked; // what the export writes
        // forEachCell passes the shown text as UTF-8 bytes. The last cell visited wins, and here
        // there is only one.
        wb->forEachCell(0, [&](int, int, QByteArrayView shown) { walked = QString::fromUtf8(shown); });
        QTEST(walked, "shown");
    }

    // The Anagrafe sheet spans rows 0 to 20000 and columns 0 to 15. Checking the last cell and a
    // text in the row before it shows whether a string was lost or shifted across CONTINUE
    // records.
    void largeSharedStringTableAcrossContinueRecords()
    {
        auto wb = load(QStringLiteral("molti.xls"), TestPassword);
        QVERIFY(wb);
        const int ana = wb->sheetIndex(QStringLiteral("Anagrafe"));
        QCOMPARE(wb->lastUsedRow(ana), 20000);
        QCOMPARE(wb->lastUsedColumn(ana), 15);
        QCOMPARE(wb->cell(ana, 20000, 15).type, CellValue::Type::Number);
        QVERIFY(!wb->cell(ana, 19999, 1).text.isEmpty());
    }

    // Empty bytes, plain text and a zip signature are not compound files and give NotAWorkbook. A
    // compound file cut to half its size, or to its first 512 bytes, gives Corrupt.
    void damagedOrForeignFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("error");
        const QByteArray good = fixture(QStringLiteral("completo.xls"));
        QTest::newRow("empty") << QByteArray() << int(ErrorCode::NotAWorkbook);
        QTest::newRow("text") << QByteArray("Nome,Cognome\nMario,Rossi\n") << int(ErrorCode::NotAWorkbook);
        QTest::newRow("xlsx zip") << QByteArray("PK\x03\x04 rest of a zip", 20)
                                  << int(ErrorCode::NotAWorkbook);
        QTest::newRow("half a file") << good.left(good.size() / 2) << int(ErrorCode::Corrupt);
        QTest::newRow("header only") << good.left(512) << int(ErrorCode::Corrupt);
        // A bare older-version BOF that is not inside a compound file is reported as OldFormat,
        // not as NotAWorkbook.
        QTest::newRow("BIFF4 file") << QByteArray::fromHex("0904060000001000") + QByteArray(100, '\0')
                                    << int(ErrorCode::OldFormat);

        CfbEntry book{
            QStringLiteral("Book"), false, record(rt::Bof, QByteArray::fromHex("000505000000")), {}, {}};
        QTest::newRow("BIFF5 Book stream") << compoundOf({book}) << int(ErrorCode::OldFormat);
        // Renaming to BOOK checks that the stream is found whatever the case of its name, and is
        // still judged by its BOF.
        book.name = QStringLiteral("BOOK");
        QTest::newRow("BIFF5 BOOK stream") << compoundOf({book}) << int(ErrorCode::OldFormat);
        CfbEntry biff4{
            QStringLiteral("Book"), false, record(rt::Bof4, QByteArray::fromHex("000010000000")), {}, {}};
        QTest::newRow("BIFF4 Book stream") << compoundOf({biff4}) << int(ErrorCode::OldFormat);
        CfbEntry biff5{
            QStringLiteral("Workbook"), false, record(rt::Bof, QByteArray::fromHex("00050500")), {}, {}};
        // Even under the name "Workbook", a BOF of the older version is refused as OldFormat, so
        // the version is taken from the BOF.
        QTest::newRow("BIFF5 in Workbook") << compoundOf({biff5}) << int(ErrorCode::OldFormat);
        CfbEntry doc{QStringLiteral("WordDocument"), false, QByteArray(600, 'x'), {}, {}};
        // A compound file with no workbook stream is not a workbook. One holding only
        // EncryptedPackage is refused as protection the reader does not handle.
        QTest::newRow("Word document") << compoundOf({doc}) << int(ErrorCode::NotAWorkbook);
        CfbEntry pkg{QStringLiteral("EncryptedPackage"), false, QByteArray(600, 'x'), {}, {}};
        QTest::newRow("protected xlsx") << compoundOf({pkg}) << int(ErrorCode::UnsupportedProtection);
        // a stream that ends in the middle of its globals
        CfbEntry cut{QStringLiteral("Workbook"),
                     false,
                     record(rt::Bof, QByteArray::fromHex("0006050000000000000000000000000000"))
                         + QByteArray("\x42\x00\x02", 3),
                     {},
                     {}};
        // This stream ends after a complete BOF and three bytes of the next record's four-byte
        // header.
        QTest::newRow("cut Workbook stream") << compoundOf({cut}) << int(ErrorCode::Corrupt);
    }

    // Every refusal must return no workbook, the expected code and a message that names the
    // display name passed to load.
    void damagedOrForeignFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, error);
        Error e;
        QVERIFY(!Workbook::load(bytes, TestPassword, &e, QStringLiteral("prova.xls")));
        QCOMPARE(int(e.code), error);
        QVERIFY2(e.message.contains(QStringLiteral("prova.xls")), qPrintable(e.message));
    }

    // Damage that holds no content is passed over, and the save writes the workbook sound; damage that
    // hides or cuts content is refused. LibreOffice opens every one of these, and shows the refused
    // ones with cells lost (or, for the offsets against the order, a sheet twice); xlrd reads a few.
    void damagedWorkbooksByWhatTheyHold_data()
    {
        // opened true means the reader passes over the damage and the content reads intact. False
        // means the file must be refused as Corrupt.
        QTest::addColumn<int>("damage");
        QTest::addColumn<bool>("opened");
        QTest::newRow("byte left over before a string goes on") << int(Damage::LeftoverByte) << true;
        QTest::newRow("no EOF where the stream ends") << int(Damage::NoLastEof) << true;
        QTest::newRow("no EOF after the globals") << int(Damage::NoGlobalsEof) << true;
        QTest::newRow("no EOF before the next sheet") << int(Damage::NoEofBeforeSheet) << false;
        QTest::newRow("sheet offsets past their BOF") << int(Damage::OffsetMissesBof) << true;
        QTest::newRow("record cut by the end") << int(Damage::RecordCut) << false;
        QTest::newRow("string table declaring none") << int(Damage::SstDeclaresNone) << false;
        QTest::newRow("string past the table") << int(Damage::StringPastTable) << false;
        QTest::newRow("offsets against the order") << int(Damage::OffsetsContradict) << false;
    }

    void damagedWorkbooksByWhatTheyHold()
    {
        QFETCH(int, damage);
        QFETCH(bool, opened);
        const QByteArray file = compoundOf(
            {CfbEntry{QStringLiteral("Workbook"), false, damagedStream(Damage(damage)), {}, {}}});
        Error e;
        auto wb = Workbook::load(file, QString(), &e, QStringLiteral("prova.xls"));
        if (!opened) {
            QVERIFY(!wb);
            QCOMPARE(e.code, ErrorCode::Corrupt);
            QVERIFY2(e.message.contains(QStringLiteral("prova.xls")), qPrintable(e.message));
            return;
        }
        QVERIFY2(wb, qPrintable(e.message));
        // read as LibreOffice shows it, then saved sound: every substream closed once, nothing twice
        auto back = Workbook::load(wb->toBytes(QString(), &e), QString(), &e);
        QVERIFY2(back, qPrintable(e.message));
        // Both the first read and the reloaded copy must show the same sheets and cells, so a
        // sheet read twice or a wrong offset shows up in either.
        for (const Workbook *book : {wb.get(), back.get()}) {
            QCOMPARE(names(*book), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
            QCOMPARE(book->cell(0, 0, 0).text, QStringLiteral("uno"));
            QCOMPARE(book->cell(0, 1, 0).text, QStringLiteral("Città €"));
            QCOMPARE(book->cell(0, 2, 0), CellValue::fromNumber(7));
            QCOMPARE(book->cell(1, 0, 0), CellValue::fromNumber(2));
            // Sheet B has only row 0, so anything from A read into B would raise its last used
            // row.
            QCOMPARE(book->lastUsedRow(1), 0);
        }
        CompoundFile saved;
        QVERIFY(readCompoundFile(wb->toBytes(QString(), &e), saved, QString(), nullptr));
        const QByteArray stream = saved.find(QStringLiteral("Workbook"))->data;
        int bofs = 0, eofs = 0, numbers = 0;
        // Walks the saved stream record by record, each step skipping the four-byte header plus
        // the length stored at offset 2. It stops once fewer than four bytes remain.
        for (qsizetype at = 0; at + 4 <= stream.size(); at += 4 + get16(stream.constData() + at + 2)) {
            const quint16 type = get16(stream.constData() + at);
            bofs += type == rt::Bof;
            eofs += type == rt::Eof;
            numbers += type == rt::Number || type == rt::Rk;
        }
        // One BOF and one EOF each for the globals and the two sheets, and two number cells, A3
        // and B's A1, whether they are written as NUMBER or RK.
        QCOMPARE(bofs, 3);
        QCOMPARE(eofs, 3);
        QCOMPARE(numbers, 2);
    }

    void stringsSplitAcrossContinueRecords()
    {
        // Hand-made: one string whose characters all sit in the CONTINUE after its header, one that
        // changes from one-byte to two-byte characters across a CONTINUE, one with rich-text runs split off.
        QByteArray sst = QByteArray::fromHex("0400000003000000") + QByteArray::fromHex("030000");
        // A CONTINUE that goes on inside a string's characters starts with an option byte. Here
        // option 0 gives "abc" one byte each, then the second string's header (length 5, option 0)
        // and its first two characters "Ci".
        QByteArray cont1
            = QByteArray::fromHex("00") + QByteArray("abc") + QByteArray::fromHex("050000") + "Ci";
        // cont2 switches to two-byte characters with option 1 for "ttà", which completes "Città".
        // Then comes the third string: length 2, option 0x08 with a two-byte run count of 1, and
        // its text "ok".
        QByteArray cont2 = QByteArray::fromHex("01") + QByteArray::fromHex("74007400e000")
            + QByteArray::fromHex("020008"
                                  "0100")
            + "ok";
        // The single four-byte formatting run of "ok", split off from its text into its own
        // record.
        QByteArray cont3 = QByteArray::fromHex("00000000");
        QByteArray cells;
        // Row i, column 0 names shared string i.
        for (int i = 0; i < 3; ++i)
            cells += labelSstRecord(i, 0, quint32(i));
        const QByteArray stream
            = biff8Stream(cells,
                          record(rt::Sst, sst) + record(rt::Continue, cont1) + record(rt::Continue, cont2)
                              + record(rt::Continue, cont3));
        Error e;
        auto wb = Workbook::load(compoundOf(stream), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        QCOMPARE(wb->cell(0, 0, 0).text, QStringLiteral("abc"));
        QCOMPARE(wb->cell(0, 1, 0).text, QStringLiteral("Città"));
        QCOMPARE(wb->cell(0, 2, 0).text, QStringLiteral("ok"));
        // and they come back the same after a save
        auto back = Workbook::load(wb->toBytes(QStringLiteral("x"), &e), QStringLiteral("x"), &e);
        QVERIFY(back);
        QCOMPARE(back->cell(0, 1, 0).text, QStringLiteral("Città"));
        QCOMPARE(back->cell(0, 2, 0).text, QStringLiteral("ok"));
    }

    // The compound file compares stream names without case, and the BOF says the version: BIFF8 in
    // a stream of an older name is read, and saved back as "Workbook" with nothing left beside it.
    void workbookStreamOfAnyNameAndCase_data()
    {
        QTest::addColumn<QString>("stream");
        for (const char *name : {"Workbook", "WORKBOOK", "workbook", "Book", "BOOK", "bOOk"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void workbookStreamOfAnyNameAndCase()
    {
        QFETCH(QString, stream);
        // The eight data bytes are the double 10, which the check below expects.
        const QByteArray number = record(rt::Number, cellData(QByteArray::fromHex("0000000000002440")));
        CfbEntry wbs{stream, false, biff8Stream(number), {}, {}};
        // A second stream beside the workbook checks that the save keeps other streams while it
        // renames the workbook stream.
        CfbEntry other{QStringLiteral("\x05SummaryInformation"), false, QByteArray(80, 'p'), {}, {}};
        Error e;
        auto wb = Workbook::load(compoundOf({wbs, other}), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        QCOMPARE(wb->cell(0, 0, 0), CellValue::fromNumber(10));

        CompoundFile saved;
        QVERIFY(readCompoundFile(wb->toBytes(QString(), &e), saved, QString(), &e));
        QStringList names;
        for (const CfbEntry &entry : saved.entries)
            names << entry.name;
        // Sorted so the order of the saved entries does not matter. Exactly these two names means
        // no stream of the old name was left beside "Workbook".
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("\x05SummaryInformation"), QStringLiteral("Workbook")}));
    }

    // The fixture keeps BIFF8 in a stream whose name is not "Workbook". The save must write
    // "Workbook" in exactly that case, and the name itself is compared because find matches
    // without case.
    void biff8InCapitalBookStreamOfAnotherProgram()
    {
        Error e;
        auto wb = load(QStringLiteral("calamine_capitalized_wbook_stream.xls"), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        QCOMPARE(names(*wb), QStringList{QStringLiteral("Sheet1")});
        CompoundFile saved;
        QVERIFY(readCompoundFile(wb->toBytes(QString(), &e), saved, QString(), &e));
        QVERIFY(saved.find(QStringLiteral("Workbook")));
        QCOMPARE(saved.find(QStringLiteral("Workbook"))->name, QStringLiteral("Workbook"));
        QVERIFY(!saved.find(QStringLiteral("Book")));
    }

    // A text longer than a record goes on in CONTINUE records, its characters behind an option byte
    // that may change their width: in a LABEL, and in the STRING that holds a formula's text result.
    void longTextAcrossContinueRecords_data()
    {
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<QString>("text");
        // The text is 9007 characters long, and only its "€", at index 5006, needs two bytes.
        const QString text
            = QString(5000, QLatin1Char('a')) + QStringLiteral("Città €") + QString(4000, QLatin1Char('z'));
        // the first 4000 one-byte characters, then the rest two bytes each, then one byte again
        QByteArray header;
        append16(header, quint16(text.size()));
        header.append(char(0));
        // wide holds option HighByte and characters 4000 to 5009, low byte first: 1000 'a's, all
        // of "Città €" and three 'z's, 2021 bytes in all. Keeping the euro sign inside this part
        // lets narrowEnd convert to Latin-1 without loss.
        QByteArray wide(1, char(strflag::HighByte));
        for (QChar ch : text.mid(4000, 1010)) {
            wide.append(char(ch.unicode() & 0xFF));
            wide.append(char(ch.unicode() >> 8));
        }
        const QByteArray narrowStart = text.left(4000).toLatin1();
        // narrowEnd starts again with option 0 for the last 3997 'z's.
        const QByteArray narrowEnd = QByteArray(1, char(0)) + text.mid(5010).toLatin1();
        QTest::newRow("LABEL") << continued(rt::Label, {cellData(header + narrowStart), wide, narrowEnd})
                               << text;

        // ="": a string result (its value in the STRING that follows), options, cache, the formula
        const QByteArray formula = cellData(QByteArray::fromHex("000000000000ffff"
                                                                "0200"
                                                                "00000000"
                                                                "0300"
                                                                "170000"));
        // The same three pieces follow a FORMULA whose cached result puts the text in the next
        // STRING record. That record has no cell header.
        QTest::newRow("FORMULA with STRING")
            << record(rt::Formula, formula) + continued(rt::String, {header + narrowStart, wide, narrowEnd})
            << text;
        QByteArray shortText;
        append16(shortText, 3);
        shortText.append(char(0));
        shortText += "abc";
        // A STRING short enough for one record covers the plain case: length 3, option 0, "abc".
        QTest::newRow("FORMULA with a short STRING")
            << record(rt::Formula, formula) + record(rt::String, shortText) << QStringLiteral("abc");
    }

    // Checks the cell, the text the export walk produces and the cell after a save round trip, so
    // a long text must survive all three paths.
    void longTextAcrossContinueRecords()
    {
        QFETCH(QByteArray, records);
        QFETCH(QString, text);
        Error e;
        auto wb = Workbook::load(compoundOf(biff8Stream(records)), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        QCOMPARE(wb->cell(0, 0, 0), CellValue::fromText(text));
        QString exported;
        wb->forEachCell(0, [&](int, int, QByteArrayView shown) { exported = QString::fromUtf8(shown); });
        QCOMPARE(exported, text);
        auto back = Workbook::load(wb->toBytes(QString(), &e), QString(), &e);
        QVERIFY2(back, qPrintable(e.message));
        QCOMPARE(back->cell(0, 0, 0), CellValue::fromText(text));
    }

    // Some writers stamp a BIFF8 formula with BIFF3's or BIFF4's record number: read as the formula
    // its data lay out, and saved as one; data that are no BIFF8 formula are refused, not read as empty.
    void formulaUnderAnOlderRecordNumber_data()
    {
        QTest::addColumn<quint16>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("error");
        // =3 cached as 3: result, options, cache, then the formula of 3 bytes (the integer 3)
        const QByteArray three = cellData(QByteArray::fromHex("0000000000000840"
                                                              "0200"
                                                              "00000000"
                                                              "0300"
                                                              "1e0300"));
        // Both old record numbers carry the same BIFF8 layout, and each must read as 3.
        QTest::newRow("BIFF4 number") << rt::Formula4 << three << 0;
        QTest::newRow("BIFF3 number") << rt::Formula3 << three << 0;
        // Dropping the last byte leaves a formula whose declared 3 bytes run past the end of the
        // record.
        QTest::newRow("formula longer than its record")
            << rt::Formula4 << three.left(three.size() - 1) << int(ErrorCode::Corrupt);
        // Without the four bytes between the options and the formula length, the data no longer
        // lay out as a BIFF8 formula.
        QTest::newRow("BIFF4 layout, no cache field") << rt::Formula4
                                                      << cellData(QByteArray::fromHex("0000000000000840"
                                                                                      "0200"
                                                                                      "0300"
                                                                                      "1e0300"))
                                                      << int(ErrorCode::Corrupt);
    }

    // A load error must match the row's code and name the display name. Otherwise the save must
    // hold the data byte for byte under the BIFF8 FORMULA number and none under the old number.
    void formulaUnderAnOlderRecordNumber()
    {
        QFETCH(quint16, type);
        QFETCH(QByteArray, data);
        QFETCH(int, error);
        Error e;
        auto wb = Workbook::load(compoundOf(biff8Stream(record(type, data))), QString(), &e,
                                 QStringLiteral("prova.xls"));
        QCOMPARE(int(e.code), error);
        if (error) {
            QVERIFY(!wb);
            QVERIFY2(e.message.contains(QStringLiteral("prova.xls")), qPrintable(e.message));
            return;
        }
        QVERIFY(wb);
        QCOMPARE(wb->cell(0, 0, 0), CellValue::fromNumber(3));
        CompoundFile saved;
        QVERIFY(readCompoundFile(wb->toBytes(QString(), &e), saved, QString(), &e));
        const QByteArray stream = saved.find(QStringLiteral("Workbook"))->data;
        QVERIFY(stream.contains(record(rt::Formula, data)));
        QVERIFY(!stream.contains(record(type, data)));
    }

    void formulasOfAnotherProgramUnderAnOlderRecordNumber()
    {
        Error e;
        auto wb = load(QStringLiteral("poi_WrongFormulaRecordType.xls"), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        // what LibreOffice and xlrd read in A4:C4: SUM, MAX and a date
        QCOMPARE(wb->cell(0, 3, 0), CellValue::fromNumber(3));
        QCOMPARE(wb->cell(0, 3, 1), CellValue::fromNumber(2));
        QCOMPARE(wb->cell(0, 3, 2), CellValue::fromNumber(38353));
        QCOMPARE(wb->displayText(0, 3, 2), QStringLiteral("02/01/2009")); // the 1904 date system
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestXlsReader)
#include "tst_xlsreader.moc"
