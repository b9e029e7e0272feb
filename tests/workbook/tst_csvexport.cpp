// The export: each field what its cell shows, the CSV handed out in pieces of one size, and nothing
// more once a piece is refused.
#include "CsvExport.h"
#include "TestFiles.h"
#include "XlsWorkbook.h"

#include <QBuffer>
#include <QtTest>

#include <functional>

using namespace gestione;
using namespace gestione::xls;

namespace {

// A workbook with the texts and values a CSV must take care of: commas, quotes and line breaks,
// characters of two to four bytes, half a surrogate pair, numbers, a truth value and an error. With
// `atLeast`, rows of long texts with quotes and line breaks follow until their CSV passes that many
// bytes, so that pieces of any size end inside them. Null when a cell could not be set.
std::unique_ptr<Workbook> madeHere(qsizetype atLeast = 0)
{
    auto wb = Workbook::createNew();
    const QStringList texts{QStringLiteral("Città"),
                            QStringLiteral("€ 25"),
                            QStringLiteral("\U0001F600 ok"),
                            QStringLiteral("a,b"),
                            QStringLiteral("dice \"sì\""),
                            QStringLiteral("riga 1\nriga 2"),
                            QStringLiteral("fine\r"),
                            QString(),
                            QString(QChar(0xD83D)) + QStringLiteral("x"),
                            QString(300, QChar(0xE8))};
    Error e;
    bool ok = true;
    for (int i = 0; i < texts.size(); ++i)
        ok = wb->setCell(0, i, i % 3, CellValue::fromText(texts[i]), &e) && ok;
    const QList<CellValue> others{
        CellValue::fromNumber(37.5), CellValue::fromNumber(-12),
        CellValue::fromNumber(1e20), CellValue::fromNumber(-0.0),
        CellValue::fromBool(true),   CellValue::fromError(QStringLiteral("#DIV/0!"))};
    for (int i = 0; i < others.size(); ++i)
        ok = wb->setCell(0, 20 + i, 4, others[i], &e) && ok;
    qsizetype bytes = 0;
    for (int row = 30; bytes < atLeast; ++row) {
        // lengths that differ from row to row, so that the pieces' ends fall everywhere in them
        const QString text = QStringLiteral("\"%1\", via Città, n. %2\r\n").arg(row).arg(row * 7)
            + QString(row % 97, QChar(0x20AC));
        ok = wb->setCell(0, row, 1, CellValue::fromText(text), &e) && ok;
        ok = wb->setCell(0, row, 3, CellValue::fromNumber(row * 1.5), &e) && ok;
        bytes += text.toUtf8().size(); // the CSV holds each at least once
    }
    return ok ? std::move(wb) : nullptr;
}

// The export's CSV whole.
QByteArray sheetToCsv(const Workbook &book, int sheet)
{
    QByteArray csv;
    writeSheetCsv(book, sheet, [&csv](QByteArrayView piece) {
        csv.append(piece.constData(), piece.size());
        return true;
    });
    return csv;
}

// A sheet of rows that lie in many row blocks, as a file's do.
constexpr int RowsInBlocks = 4096;

// A sheet of more than three pieces of the export, or, with `inBlocks`, one of RowsInBlocks rows at
// least, saved and read again so that the export walks the blocks as they were read. Null when it is
// not.
std::unique_ptr<Workbook> csvSheet(bool inBlocks)
{
    std::unique_ptr<Workbook> wb;
    if (!inBlocks) {
        wb = madeHere(CsvChunkSize * 3);
    } else {
        const auto made = madeHere(qsizetype(RowsInBlocks) * 250);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        Error e;
        if (!made || !made->saveTo(&out, TestPassword, &e))
            return nullptr;
        wb = Workbook::load(out.data(), TestPassword, &e);
        if (!wb || wb->lastUsedRow(0) + 1 < RowsInBlocks)
            return nullptr;
    }
    return wb && sheetToCsv(*wb, 0).size() > CsvChunkSize * 3 ? std::move(wb) : nullptr;
}

std::unique_ptr<Workbook> fromFixture(const QString &name)
{
    Error e;
    return Workbook::load(fixture(name), TestPassword, &e);
}

// The workbook a row exports.
using MakeWorkbook = std::function<std::unique_ptr<Workbook>()>;

} // namespace

Q_DECLARE_METATYPE(MakeWorkbook)

class TestCsvExport : public QObject
{
    Q_OBJECT
private slots:
    void csvIsWhatTheCellsShow_data()
    {
        QTest::addColumn<MakeWorkbook>("make");
        QTest::newRow("completo") << MakeWorkbook([] { return fromFixture(QStringLiteral("completo.xls")); });
        QTest::newRow("ricco") << MakeWorkbook([] { return fromFixture(QStringLiteral("ricco.xls")); });
        QTest::newRow("made here") << MakeWorkbook([] { return madeHere(); });
        QTest::newRow("larger than a chunk") << MakeWorkbook([] { return csvSheet(false); });
        QTest::newRow("rows in blocks read from a file") << MakeWorkbook([] { return csvSheet(true); });
    }

    void csvIsWhatTheCellsShow()
    {
        // The export walks the stored cells into UTF-8; each field must be what the cell shows when it
        // is looked up by its address.
        QFETCH(MakeWorkbook, make);
        const std::unique_ptr<Workbook> wb = make();
        QVERIFY(wb);
        int sheets = 0;
        for (int s = 0; s < wb->sheetCount(); ++s) {
            if (!wb->isWorksheet(s))
                continue;
            QByteArray expected;
            for (int r = 0; r <= wb->lastUsedRow(s); ++r) {
                for (int c = 0; c <= wb->lastUsedColumn(s); ++c) {
                    QByteArray field = wb->displayText(s, r, c).toUtf8();
                    if (field.contains(',') || field.contains('"') || field.contains('\n')
                        || field.contains('\r'))
                        field = '"' + field.replace("\"", "\"\"") + '"';
                    expected += (c ? "," : "") + field;
                }
                expected += '\n';
            }
            QCOMPARE(sheetToCsv(*wb, s), expected);
            sheets += !expected.isEmpty();
        }
        QVERIFY(sheets > 0);
    }

    void csvGoesOutInPiecesOfTheChunkSize_data()
    {
        QTest::addColumn<qsizetype>("chunk");
        QTest::addColumn<bool>("inBlocks");
        // one byte: every quote, line break and character of several bytes is cut
        QTest::newRow("1 byte") << qsizetype(1) << false;
        QTest::newRow("3 bytes") << qsizetype(3) << false;
        QTest::newRow("4 KB") << qsizetype(4096) << false;
        QTest::newRow("the export's own") << CsvChunkSize << false;
        QTest::newRow("3 bytes, blocks read from a file") << qsizetype(3) << true;
        QTest::newRow("the export's own, blocks read from a file") << CsvChunkSize << true;
    }

    void csvGoesOutInPiecesOfTheChunkSize()
    {
        QFETCH(qsizetype, chunk);
        QFETCH(bool, inBlocks);
        const auto wb = csvSheet(inBlocks);
        QVERIFY(wb);
        const QByteArray whole = sheetToCsv(*wb, 0); // what the other test checks cell by cell
        QByteArrayList pieces;
        QVERIFY(writeSheetCsv(
            *wb, 0,
            [&pieces](QByteArrayView piece) {
                pieces << piece.toByteArray();
                return true;
            },
            chunk));
        QCOMPARE(pieces.join(), whole);
        QCOMPARE(pieces.size(), (whole.size() + chunk - 1) / chunk);
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
            QCOMPARE(pieces[i].size(), chunk);
    }

    void csvStopsAtTheFirstPieceRefused_data()
    {
        QTest::addColumn<int>("accepted"); // pieces taken before the one refused
        QTest::addColumn<bool>("inBlocks");
        QTest::newRow("the first refused") << 0 << false;
        QTest::newRow("the third refused") << 2 << false;
        QTest::newRow("blocks read from a file, the second piece refused") << 1 << true;
        QTest::newRow("blocks read from a file, the thirteenth piece refused") << 12 << true;
    }

    void csvStopsAtTheFirstPieceRefused()
    {
        QFETCH(int, accepted);
        QFETCH(bool, inBlocks);
        const auto wb = csvSheet(inBlocks);
        QVERIFY(wb);
        const QByteArray whole = sheetToCsv(*wb, 0);
        QByteArray taken;
        int offered = 0;
        const bool done = writeSheetCsv(*wb, 0, [&](QByteArrayView piece) {
            if (offered++ == accepted)
                return false;
            taken.append(piece.constData(), piece.size());
            return true;
        });
        QVERIFY(!done);
        QCOMPARE(offered, accepted + 1); // nothing more after the refusal
        QCOMPARE(taken, whole.left(accepted * CsvChunkSize));
    }

    void emptySheetGivesNoPiece()
    {
        const auto wb = Workbook::createNew();
        int offered = 0;
        QVERIFY(writeSheetCsv(*wb, 0, [&offered](QByteArrayView) { return ++offered, true; }));
        QCOMPARE(offered, 0);
    }
};

QTEST_GUILESS_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
