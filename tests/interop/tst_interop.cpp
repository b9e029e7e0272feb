// Round trips through a real peer: LibreOffice Calc, headless, driven by lo_peer.py, must see in
// the workbooks we write what we meant to write, and nothing lost from the ones it wrote; olefile
// must list in the compound files we write every entry of the originals.
#include "CellAddress.h"
#include "MemberWorkbook.h"
#include "Peers.h"
#include "SheetLayout.h"
#include "TestFiles.h"
#include "WorkbookFile.h"
#include "WorkbookStore.h"
#include "XlsWorkbook.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <cmath>

using namespace gestione;
using namespace gestione::peers;
using xls::CellValue;

namespace {

// Dumps of several files from one LibreOffice; an empty list and *why on any failure.
QList<QJsonObject> dumpAll(const QStringList &files, QString *why, const QString &password = TestPassword)
{
    // Builds one batch of ["dump", file] pairs, in the order given, so a single LibreOffice run
    // serves every file; answers are matched back to files by index.
    QJsonArray commands;
    for (const QString &f : files)
        commands.append(QJsonArray{QStringLiteral("dump"), f});
    // The batch goes to the peer as a JSON document. A non-zero overall exit means the whole run
    // failed rather than one file, and describe() carries its reason.
    const PeerRun run = runPeer({QStringLiteral("batch")}, password, QJsonDocument(commands).toJson());
    if (run.exitCode != 0) {
        *why = run.describe();
        return {};
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(run.out, &pe);
    // The answer must be a JSON array with exactly one entry per file. A parse error, a non-array
    // or a count mismatch all end here; pe's message is empty when the JSON parsed but had the
    // wrong shape.
    if (!doc.isArray() || doc.array().size() != files.size()) {
        *why = QStringLiteral("unreadable answer from lo_peer: %1").arg(pe.errorString());
        return {};
    }
    QList<QJsonObject> dumps;
    // Each entry carries its own "exit". A missing or non-integer exit reads as -1 and counts as a
    // failure. The first failing file aborts the whole call, so callers get either every dump or
    // none.
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject one = doc.array().at(i).toObject();
        if (one.value(QStringLiteral("exit")).toInt(-1) != 0) {
            *why = QStringLiteral("%1: exit %2, %3")
                       .arg(files.at(i))
                       .arg(one.value(QStringLiteral("exit")).toInt(-1))
                       .arg(one.value(QStringLiteral("error")).toString());
            return {};
        }
        // Only the "result" object is kept; a missing result becomes an empty object.
        dumps.append(one.value(QStringLiteral("result")).toObject());
    }
    return dumps;
}

// Finds a sheet by exact name in the dump's "sheets" array, taking the first match. An empty
// object means not found, which callers test with isEmpty().
QJsonObject sheetOf(const QJsonObject &dump, const QString &name)
{
    for (const QJsonValue &s : dump.value(QStringLiteral("sheets")).toArray())
        if (s.toObject().value(QStringLiteral("name")).toString() == name)
            return s.toObject();
    return {};
}

// Indexes a sheet's cells by their "address" string. With duplicate addresses the later entry
// replaces the earlier one, and a cell without an address lands under the empty key.
QMap<QString, QJsonObject> cellsOf(const QJsonObject &sheet)
{
    QMap<QString, QJsonObject> cells;
    for (const QJsonValue &c : sheet.value(QStringLiteral("cells")).toArray())
        cells.insert(c.toObject().value(QStringLiteral("address")).toString(), c.toObject());
    return cells;
}

QStringList toStrings(const QJsonValue &v)
{
    // Goes through QVariant, so a value that is not an array yields an empty list.
    return v.toVariant().toStringList();
}

// Renders any JSON value compactly for messages. It wraps the value in a one-element array,
// serializes that and strips the brackets: the number 37.5 prints as 37.5 and a string keeps its
// quotes. Undefined, which a missing key yields, prints as (none).
QString show(const QJsonValue &v)
{
    if (v.isUndefined())
        return QStringLiteral("(none)");
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Every difference LibreOffice sees between two workbooks, field by field, except in the cells
// listed in `changed` (sheet -> addresses), which the caller checks itself.
QStringList differences(const QJsonObject &before, const QJsonObject &after,
                        const QMap<QString, QSet<QString>> &changed = {})
{
    QStringList diffs;
    const QStringList namesBefore = toStrings(before.value(QStringLiteral("sheet_names")));
    const QStringList namesAfter = toStrings(after.value(QStringLiteral("sheet_names")));
    // The comparison is order-sensitive, so the same sheets in another order count as a
    // difference.
    if (namesBefore != namesAfter)
        diffs << QStringLiteral("sheets: %1 -> %2").arg(namesBefore.join(u','), namesAfter.join(u','));

    // Walks only the sheets present before. A sheet that exists only after is caught by the
    // sheet_names comparison above, not here.
    for (const QJsonValue &sv : before.value(QStringLiteral("sheets")).toArray()) {
        const QJsonObject sb = sv.toObject();
        const QString name = sb.value(QStringLiteral("name")).toString();
        const QJsonObject sa = sheetOf(after, name);
        if (sa.isEmpty()) {
            diffs << QStringLiteral("%1: sheet missing").arg(name);
            continue;
        }
        // The caller's changed cells are skipped in both directions: neither lost or altered, nor
        // new.
        const QSet<QString> skip = changed.value(name);
        const QMap<QString, QJsonObject> cb = cellsOf(sb);
        const QMap<QString, QJsonObject> ca = cellsOf(sa);
        for (auto it = cb.cbegin(); it != cb.cend(); ++it) {
            if (skip.contains(it.key()))
                continue;
            const QJsonObject a = ca.value(it.key());
            if (a.isEmpty()) {
                diffs << QStringLiteral("%1!%2: cell lost (was %3)").arg(name, it.key(), show(it.value()));
                continue;
            }
            // Comparing over the union of both cells' keys catches a field that appears or
            // disappears, not only one whose value changes; a missing key reads as undefined on
            // its side.
            QStringList keys = it.value().keys() + a.keys();
            keys.removeDuplicates();
            for (const QString &k : keys)
                if (it.value().value(k) != a.value(k))
                    diffs << QStringLiteral("%1!%2 %3: %4 -> %5")
                                 .arg(name, it.key(), k, show(it.value().value(k)), show(a.value(k)));
        }
        // The second pass reports cells that only the later workbook has.
        for (auto it = ca.cbegin(); it != ca.cend(); ++it)
            if (!cb.contains(it.key()) && !skip.contains(it.key()))
                diffs << QStringLiteral("%1!%2: new cell %3").arg(name, it.key(), show(it.value()));

        // These fields are compared as whole JSON values, so a reordered array also counts as a
        // change.
        for (const char *field : {"merged", "comments", "frozen", "pivots"})
            if (sb.value(QLatin1String(field)) != sa.value(QLatin1String(field)))
                diffs << QStringLiteral("%1 %2: %3 -> %4")
                             .arg(name, QLatin1String(field), show(sb.value(QLatin1String(field))),
                                  show(sa.value(QLatin1String(field))));
        // Columns reported before; a change that widens the used area adds columns after.
        for (const char *field : {"column_formats", "column_widths"}) {
            const QJsonObject fb = sb.value(QLatin1String(field)).toObject();
            const QJsonObject fa = sa.value(QLatin1String(field)).toObject();
            // Only columns reported before are checked; any extra column after is tolerated.
            for (auto it = fb.begin(); it != fb.end(); ++it)
                if (it.value() != fa.value(it.key()))
                    diffs << QStringLiteral("%1 %2 %3: %4 -> %5")
                                 .arg(name, QLatin1String(field), it.key(), show(it.value()),
                                      show(fa.value(it.key())));
        }
    }
    return diffs;
}

QString report(const QStringList &diffs)
{
    // At most 60 differences are listed and the rest are counted: with 75 differences the message
    // holds 60 lines and then "... and 15 more".
    constexpr int Shown = 60;
    QString s = diffs.mid(0, Shown).join(u'\n');
    if (diffs.size() > Shown)
        s += QStringLiteral("\n... and %1 more").arg(diffs.size() - Shown);
    return s;
}

// Opens a copy with our own layer, applies `edit`, saves.
template<typename Edit>
bool resaveWithUs(const QString &source, const QString &target, Edit edit, QString *why,
                  const QString &password = TestPassword)
{
    // QFile::copy does not overwrite an existing file, so any earlier target is removed first.
    QFile::remove(target);
    if (!QFile::copy(source, target)) {
        *why = QStringLiteral("cannot copy %1").arg(source);
        return false;
    }
    // The store works on the copy and leaves the fixture untouched. The chain stops at the first
    // failing step (open, edit, then save), and each step reports through e.
    WorkbookStore store;
    Error e;
    if (!store.open(target, password, &e) || !edit(store, &e) || !store.save(&e)) {
        *why = e.message;
        return false;
    }
    // Closed only after a successful save; on failure the store is left to its destructor.
    store.close();
    return true;
}

// What the second peer (msoffcrypto-tool decrypting, xlrd parsing) sees in a workbook, as the lines
// xlrd_peer.py prints; empty with *why when it could not read it.
QSet<QString> xlrdLines(const QString &path, QString *why)
{
    QProcess p;
    // The password reaches the xlrd peer through its environment, not its arguments.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XLRD_PEER_PASSWORD"), TestPassword);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LO_PEER_PYTHON), {QStringLiteral(XLRD_PEER_SCRIPT), QStringLiteral("dump"), path});
    // A timeout, a crash and a non-zero exit all count as failure. Only the last 2000 bytes of
    // stderr go into the reason.
    if (!p.waitForFinished(PeerTimeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("xlrd_peer exit %1: %2")
                   .arg(p.exitCode())
                   .arg(QString::fromUtf8(p.readAllStandardError().right(2000)));
        return {};
    }
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The lines become a set, so duplicates collapse and order plays no part in later comparisons.
    return QSet<QString>(lines.begin(), lines.end());
}

// What olefile says of our save: that it cannot read it, what it finds wrong in it, and, given the
// original, the entries the save did not keep as they were.
QStringList containerFaults(const QString &saved, const QString &original = QString())
{
    QString why;
    // The saved file always comes first, so trees index 0 is our save and index 1 the original
    // when one is given.
    QStringList files{saved};
    if (!original.isEmpty())
        files << original;
    const QJsonArray trees = oleTrees(files, &why);
    // oleTrees returns an empty array on failure, and its reason is then the only fault.
    if (trees.isEmpty())
        return {why};
    const QJsonObject ours = trees.at(0).toObject();
    // A per-file exit other than 0, including a missing one read as -1, means olefile could not
    // open our save, and nothing further is checked.
    if (ours.value(QStringLiteral("exit")).toInt(-1) != 0)
        return {QStringLiteral("olefile refuses our save: ")
                + ours.value(QStringLiteral("error")).toString()};
    QStringList faults;
    for (const QString &issue : jsonStrings(ours.value(QStringLiteral("issues"))))
        faults << QStringLiteral("olefile finds in our save: ") + issue;
    const QStringList lines = jsonStrings(ours.value(QStringLiteral("lines")));
    // Listing lines are tab-separated. One must name a root-level Workbook stream, which is
    // matched by its path and its kind.
    if (std::none_of(lines.begin(), lines.end(),
                     [](const QString &l) { return l.startsWith(QLatin1String("/Workbook\tstream\t")); }))
        faults << QStringLiteral("olefile finds no Workbook stream");
    // The original's listing is compared against ours. It sits at index 1 because it was appended
    // after our save.
    if (!original.isEmpty())
        faults << containerDifferences(jsonStrings(trees.at(1)[QStringLiteral("lines")]), lines);
    return faults;
}

} // namespace

// Its test cases are the private slots below, which QtTest runs in declaration order. They share
// one temporary directory, which outlives each case and so lets later rows reuse files made by
// earlier ones.
class TestInterop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Resolves a fixture by file name through the shared test helpers.
    QString data(const char *name) const { return fixturePath(QLatin1String(name)); }

    // The workbook as the program lays it down on a first start, with a row of realistic data.
    // Expected contents: sheet -> address -> value.
    QString writeOurWorkbook(const QString &path, QMap<QString, QMap<QString, CellValue>> *expected)
    {
        // Several tests reuse paths, so each write starts from a fresh file.
        QFile::remove(path);
        Error e;
        // create lays down the workbook with the test password; the store then reopens it to add
        // sheets and cells.
        if (!WorkbookFile::create(path, TestPassword, &e))
            return e.message;
        WorkbookStore store;
        if (!store.open(path, TestPassword, &e))
            return e.message;
        // The LibreOffice check expects Foglio1 first with no frozen rows, and every other sheet
        // with one frozen row; the sheets added here are the ones that freezePanesAtRow reaches
        // below.
        for (const QString &s : layout::sheetsInAddOrder())
            if (!store.addSheet(s, &e))
                return e.message;

        // Records each value in expected before writing it. A failed setCell leaves its message in
        // the captured e, which the caller returns.
        auto put = [&](const QString &sheet, const QString &addr, const CellValue &v) {
            (*expected)[sheet][addr] = v;
            return store.setCell(sheet, addr, v, &e);
        };
        // Writes one heading per column into row 1, starting at column index 0. It stops at the
        // first failed cell.
        auto putRow = [&](const QString &sheet, const QStringList &texts) {
            for (int c = 0; c < texts.size(); ++c)
                if (!put(sheet, xls::columnLetters(c) + u'1', CellValue::fromText(texts.at(c))))
                    return false;
            return true;
        };
        if (!putRow(layout::Anagrafe, layout::anagrafeHeadings())
            || !putRow(layout::Fatture, layout::fattureHeadings())
            || !putRow(layout::Utilita, layout::utilitaHeadings()))
            return e.message;
        // Utente holds its labels down column A: label r goes to row r+1, so the third label lands
        // in A3.
        const QStringList labels = layout::utenteLabels();
        for (int r = 0; r < labels.size(); ++r)
            if (!put(layout::Utente, QStringLiteral("A%1").arg(r + 1), CellValue::fromText(labels.at(r))))
                return e.message;

        // Anagrafe gets text format over these column ranges. The LibreOffice check expects "@"
        // exactly on the columns anagrafeTextColumns lists, so the two must agree.
        for (const QString &cols : {QStringLiteral("H:J"), QStringLiteral("L:N"), QStringLiteral("P")})
            if (!store.setColumnsTextFormat(layout::Anagrafe, cols, &e))
                return e.message;

        // The values are picked to expose losses: "00153" would lose its leading zeros if read as
        // a number, H2 holds digits stored as text, the accented letters and the euro sign test
        // non-ASCII strings, and 37.5 tests a non-integer number.
        const QList<std::tuple<QString, QString, CellValue>> cells = {
            {layout::Anagrafe, QStringLiteral("A2"), CellValue::fromNumber(1)},
            {layout::Anagrafe, QStringLiteral("B2"), CellValue::fromText(QStringLiteral("ROSSI MARIO"))},
            {layout::Anagrafe, QStringLiteral("D2"),
             CellValue::fromText(QStringLiteral("Via Città di Castello 1"))},
            {layout::Anagrafe, QStringLiteral("E2"), CellValue::fromText(QStringLiteral("00153"))},
            {layout::Anagrafe, QStringLiteral("F2"),
             CellValue::fromText(QStringLiteral("Località Sant'Ilario"))},
            {layout::Anagrafe, QStringLiteral("H2"), CellValue::fromText(QStringLiteral("0521234567"))},
            {layout::Anagrafe, QStringLiteral("P2"), CellValue::fromText(QStringLiteral("àèéìòù €"))},
            {layout::Anagrafe, layout::MemberFaxCell, CellValue::fromText(QStringLiteral("0521 999999"))},
            {layout::Fatture, QStringLiteral("F2"), CellValue::fromText(QStringLiteral("Quota àèéìòù €"))},
            {layout::Fatture, QStringLiteral("G2"), CellValue::fromNumber(37.5)},
            {layout::Fatture, QStringLiteral("H2"), CellValue::fromNumber(25)},
            {layout::Utilita, QStringLiteral("A2"), CellValue::fromText(layout::UtilitaFirstEntry)},
            {layout::Utente, QStringLiteral("B3"), CellValue::fromText(QStringLiteral("Città"))},
        };
        for (const auto &[sheet, addr, v] : cells)
            if (!put(sheet, addr, v))
                return e.message;

        // Freezing at row 2 keeps the heading row fixed: both LibreOffice and our store must then
        // report exactly one frozen row.
        for (const QString &s : layout::sheetsInAddOrder())
            if (!store.freezePanesAtRow(s, 2, &e))
                return e.message;
        // Runs after every value is in place, so the widths reflect the final contents. The
        // LibreOffice test judges them against its own optimal widths.
        store.autoFitUsedColumns();
        if (!store.save(&e))
            return e.message;
        store.close();
        // An empty string means success; any other value is the first error met.
        return QString();
    }

private slots:
    // Checks the peer's environment once, before any case runs. A missing interpreter, LibreOffice
    // binary or uno module fails the run instead of skipping it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Missing peer = failure: ./test.sh installs libreoffice-calc-nogui and python3-uno.
        QVERIFY2(QFileInfo::exists(QStringLiteral(LO_PEER_PYTHON)), "no " LO_PEER_PYTHON);
        QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/lib/libreoffice/program/soffice.bin")),
                 "LibreOffice is not installed (apt-get install libreoffice-calc-nogui python3-uno)");
        // Importing uno with the peer's own interpreter proves that this interpreter has the
        // LibreOffice bindings. Sixty seconds leave room for a slow first start.
        QProcess probe;
        probe.start(QStringLiteral(LO_PEER_PYTHON), {QStringLiteral("-c"), QStringLiteral("import uno")});
        QVERIFY(probe.waitForFinished(60000));
        QVERIFY2(probe.exitCode() == 0, "python3-uno is missing: " + probe.readAllStandardError());
    }

    // LibreOffice opens a workbook we created and filled, with our password, and sees what we wrote.
    void ourWorkbookInLibreOffice()
    {
        const QString path = m_dir.filePath(QStringLiteral("Gestione.xls"));
        QMap<QString, QMap<QString, CellValue>> expected;
        const QString failed = writeOurWorkbook(path, &expected);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        QString why;
        // Dumped with the default test password, the one the workbook was written with.
        const QList<QJsonObject> dumps = dumpAll({path}, &why);
        QVERIFY2(!dumps.isEmpty(), qPrintable(why));
        const QJsonObject dump = dumps.first();

        QCOMPARE(toStrings(dump.value(QStringLiteral("sheet_names"))),
                 QStringList(
                     {layout::Foglio1, layout::Anagrafe, layout::Fatture, layout::Utilita, layout::Utente}));

        QStringList diffs;
        // Compares each sheet in both directions: every expected cell must be present with the
        // right type and value, and every cell LibreOffice sees but we did not write is reported.
        for (const QString &name : toStrings(dump.value(QStringLiteral("sheet_names")))) {
            const QJsonObject sheet = sheetOf(dump, name);
            const QMap<QString, QJsonObject> seen = cellsOf(sheet);
            const QMap<QString, CellValue> want = expected.value(name);
            for (auto it = want.cbegin(); it != want.cend(); ++it) {
                const QJsonObject c = seen.value(it.key());
                // Numbers are compared through "value" with exact double equality, texts through
                // "string". A number that came back as text is reported as a type difference
                // before any value is looked at.
                const bool number = it.value().type == CellValue::Type::Number;
                const QString type = c.value(QStringLiteral("type")).toString();
                // Checked first because an absent cell would otherwise show up as an empty type.
                if (c.isEmpty())
                    diffs
                        << QStringLiteral("%1!%2: missing, want %3").arg(name, it.key(), it.value().toText());
                else if (type != (number ? u"number" : u"text"))
                    diffs << QStringLiteral("%1!%2: type %3").arg(name, it.key(), type);
                else if (number ? c.value(QStringLiteral("value")).toDouble() != it.value().number
                                : c.value(QStringLiteral("string")).toString() != it.value().text)
                    diffs << QStringLiteral("%1!%2: %3, want %4")
                                 .arg(name, it.key(), show(c), it.value().toText());
            }
            for (auto it = seen.cbegin(); it != seen.cend(); ++it)
                if (!want.contains(it.key()))
                    diffs << QStringLiteral("%1!%2: unexpected %3").arg(name, it.key(), show(it.value()));

            // Foglio1 was never frozen and must report 0 rows. Every other sheet must report 1
            // row, and no sheet may have frozen columns.
            const QJsonObject frozen = sheet.value(QStringLiteral("frozen")).toObject();
            const int wantRows = name == layout::Foglio1 ? 0 : 1;
            if (frozen.value(QStringLiteral("rows")).toInt() != wantRows
                || frozen.value(QStringLiteral("columns")).toInt() != 0)
                diffs << QStringLiteral("%1: frozen %2, want %3 row(s), no column")
                             .arg(name, show(frozen))
                             .arg(wantRows);

            // Autofit, judged by LibreOffice's optimal width (its text width plus 2 mm of its own):
            // the text is not cut by more than half a millimetre, and the column is not left wide.
            const QJsonObject widths = sheet.value(QStringLiteral("column_widths")).toObject();
            const QJsonObject fit = sheet.value(QStringLiteral("fit_widths")).toObject();
            // Widths are in hundredths of a millimetre. A column passes when have >= optimal - 249
            // and have <= optimal * 1.3 + 300; for an optimal width of 2000 that allows anything
            // from 1751 to 2900.
            constexpr int LibreOfficeExtra = 199, Tolerance = 50; // 1/100 mm
            for (auto it = fit.begin(); it != fit.end(); ++it) {
                // A column absent from column_widths reads as 0 and therefore fails, unless its
                // optimal width is tiny.
                const int have = widths.value(it.key()).toInt(), optimal = it.value().toInt();
                if (have < optimal - LibreOfficeExtra - Tolerance || have > optimal * 1.3 + 300)
                    diffs << QStringLiteral("%1 column %2: width %3/100 mm, LibreOffice's optimal width %4")
                                 .arg(name, it.key())
                                 .arg(have)
                                 .arg(optimal);
            }
        }

        // "@" on the text columns, for their cells and for the empty rest of the column.
        const QJsonObject anagrafe = sheetOf(dump, layout::Anagrafe);
        const QJsonObject columnFormats = anagrafe.value(QStringLiteral("column_formats")).toObject();
        const QMap<QString, QJsonObject> cells = cellsOf(anagrafe);
        const QStringList textColumns = layout::anagrafeTextColumns();
        // Checks the first sixteen columns, both the column's default format, which covers its
        // empty cells, and the format of any cell in rows 1 and 2. A column must carry "@" exactly
        // when anagrafeTextColumns names it.
        for (int c = 0; c < 16; ++c) {
            const QString col = xls::columnLetters(c);
            const bool text = textColumns.contains(col);
            const QString format = columnFormats.value(col).toString();
            if ((format == u"@") != text)
                diffs << QStringLiteral("Anagrafe column %1: format %2 on empty cells")
                             .arg(col, show(columnFormats.value(col)));
            for (int row = 1; row <= 2; ++row) {
                const QJsonObject cell = cells.value(col + QString::number(row));
                // Cells absent from the dump are skipped here; for them only the column default
                // above applies.
                if (!cell.isEmpty() && (cell.value(QStringLiteral("format")).toString() == u"@") != text)
                    diffs << QStringLiteral("Anagrafe!%1%2: format %3")
                                 .arg(col)
                                 .arg(row)
                                 .arg(show(cell.value(QStringLiteral("format"))));
            }
        }
        QVERIFY2(diffs.isEmpty(), qPrintable(report(diffs)));
    }

    // LibreOffice stores our workbook again; we read its file back with our reader and layer.
    void libreOfficeResaveOfOurWorkbook()
    {
        const QString ours = m_dir.filePath(QStringLiteral("nostro.xls"));
        const QString theirs = m_dir.filePath(QStringLiteral("da-libreoffice.xls"));
        QMap<QString, QMap<QString, CellValue>> expected;
        const QString failed = writeOurWorkbook(ours, &expected);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // LibreOffice loads our file and stores it under the second path. The peer answers with
        // load and store timings, which must be present but are not bounded.
        const PeerRun run = runPeer({QStringLiteral("resave"), ours, theirs}, TestPassword);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        const QJsonObject times = QJsonDocument::fromJson(run.out).object();
        QVERIFY2(times.contains(QStringLiteral("load_seconds"))
                     && times.contains(QStringLiteral("store_seconds")),
                 run.out.constData());

        WorkbookStore store;
        Error e;
        // Our store must open LibreOffice's file with the same password it was written with.
        QVERIFY2(store.open(theirs, TestPassword, &e), qPrintable(e.message));
        QCOMPARE(store.sheetNames(),
                 QStringList(
                     {layout::Foglio1, layout::Anagrafe, layout::Fatture, layout::Utilita, layout::Utente}));
        // Every cell we wrote must read back equal as a CellValue, so its type and its value both
        // count.
        for (auto s = expected.cbegin(); s != expected.cend(); ++s) {
            for (auto c = s.value().cbegin(); c != s.value().cend(); ++c) {
                const CellValue got = store.cell(s.key(), c.key(), &e);
                QVERIFY2(got == c.value(),
                         qPrintable(QStringLiteral("%1!%2: %3, want %4")
                                        .arg(s.key(), c.key(), got.toText(), c.value().toText())));
            }
            // Each sheet in expected was frozen at one row. Foglio1 holds no expected cells and so
            // is not checked here.
            QCOMPARE(store.frozenRows(s.key()), 1);
        }
        for (const QString &col : layout::anagrafeTextColumns())
            QVERIFY2(store.isColumnTextFormat(layout::Anagrafe, col), qPrintable(col));
        // K lies between the H:J and L:N ranges and must stay without the text format.
        QVERIFY(!store.isColumnTextFormat(layout::Anagrafe, QStringLiteral("K")));
        QCOMPARE(store.lastUsedColumn(layout::Anagrafe), 256);
    }

    // A workbook LibreOffice wrote and an office worked in, opened and saved by us with the
    // program's usual changes: LibreOffice still sees all of it, and our changes.
    void libreOfficeWorkbookKeptByUs()
    {
        const QString ours = m_dir.filePath(QStringLiteral("ricco-nostro.xls"));
        // The second Anagrafe heading is written back into B1, where the writer's heading row puts
        // it.
        const QString heading = layout::anagrafeHeadings().at(1);
        QString why;
        // The edit makes the program's usual changes; && stops at the first failure, whose message
        // is left in e.
        const bool saved = resaveWithUs(
            data("ricco.xls"), ours,
            [&](WorkbookStore &s, Error *e) {
                return s.setText(layout::Anagrafe, QStringLiteral("B1"), heading, e)
                    && s.setText(layout::Utilita, QStringLiteral("A2"), layout::UtilitaFirstEntry, e)
                    && s.setText(layout::Anagrafe, layout::MemberFaxCell, QStringLiteral("0521 999999"), e);
            },
            &why);
        QVERIFY2(saved, qPrintable(why));

        // The fixture and our save are dumped in one batch, so the same LibreOffice reads both.
        const QList<QJsonObject> dumps = dumpAll({data("ricco.xls"), ours}, &why);
        QVERIFY2(!dumps.isEmpty(), qPrintable(why));
        const QJsonObject &before = dumps.at(0), &after = dumps.at(1);
        // the fixture holds what this test is about
        QVERIFY(sheetOf(before, QStringLiteral("Note")).value(QStringLiteral("comments")).toArray().size()
                == 1);
        QVERIFY(!sheetOf(before, QStringLiteral("Note")).value(QStringLiteral("merged")).toArray().isEmpty());
        QVERIFY(cellsOf(sheetOf(before, layout::Fatture))
                    .value(QStringLiteral("H2"))
                    .contains(QStringLiteral("formula")));

        // The three edited cells are left out of the comparison and checked below for their new
        // text instead.
        const QMap<QString, QSet<QString>> changed = {
            {layout::Anagrafe, {QStringLiteral("B1"), layout::MemberFaxCell}},
            {layout::Utilita, {QStringLiteral("A2")}},
        };
        QStringList diffs = differences(before, after, changed);
        // Container faults join the cell differences, so a single report shows both.
        diffs << containerFaults(ours, data("ricco.xls"));
        const QList<std::tuple<QString, QString, QString>> wanted = {
            {layout::Anagrafe, QStringLiteral("B1"), heading},
            {layout::Anagrafe, layout::MemberFaxCell, QStringLiteral("0521 999999")},
            {layout::Utilita, QStringLiteral("A2"), layout::UtilitaFirstEntry},
        };
        // Each edited cell must read back as text with exactly the string written.
        for (const auto &[sheet, addr, text] : wanted) {
            const QJsonObject c = cellsOf(sheetOf(after, sheet)).value(addr);
            if (c.value(QStringLiteral("type")).toString() != u"text"
                || c.value(QStringLiteral("string")).toString() != text)
                diffs << QStringLiteral("%1!%2: %3, want text %4").arg(sheet, addr, show(c), text);
        }
        QVERIFY2(diffs.isEmpty(), qPrintable(report(diffs)));
    }

    // A pivot table keeps its cache in a stream of records of its own, which the format encrypts as
    // it does the workbook's: LibreOffice, which decrypts it with the workbook's key, shows the table
    // from our encrypted save as from the plain original.
    void pivotTableKeptThroughAnEncryptedSave()
    {
        const QString ours = m_dir.filePath(QStringLiteral("pivot-nostro.xls"));
        QString why;
        // The edit changes nothing, so the save itself is what is under test.
        QVERIFY2(resaveWithUs(
                     data("tabella_pivot.xls"), ours, [](WorkbookStore &, Error *) { return true; }, &why),
                 qPrintable(why));
        const QList<QJsonObject> dumps = dumpAll({data("tabella_pivot.xls"), ours}, &why);
        QVERIFY2(!dumps.isEmpty(), qPrintable(why));
        // Guards the fixture: the original's Riepilogo must hold 21 cells and one pivot, or an
        // empty comparison would prove nothing.
        const QJsonObject summary = sheetOf(dumps.at(0), QStringLiteral("Riepilogo"));
        QCOMPARE(cellsOf(summary).size(), 21);
        QCOMPARE(summary.value(QStringLiteral("pivots")).toArray().size(), 1);
        // No cells are excused, so any change, including in "pivots", fails the test.
        const QStringList diffs = differences(dumps.at(0), dumps.at(1));
        QVERIFY2(diffs.isEmpty(), qPrintable(report(diffs)));
    }

    // Document properties that Excel encrypted into the `encryption` stream: olefile reads in our
    // save, decrypted with our password, and in a save without a password what it reads in the
    // original decrypted with its own.
    void encryptedPropertiesCarriedOver()
    {
        const QString source = data("edr_Test_git_issue_477_crypto_keylength40.xls");
        Error e;
        // Loaded once through the low-level reader with the fixture's own password, then saved
        // twice from the same object.
        auto wb = xls::Workbook::load(fileBytes(source), QStringLiteral("password"), &e);
        QVERIFY2(wb, qPrintable(e.message));
        const QString ours = m_dir.filePath(QStringLiteral("proprieta.xls"));
        const QString plain = m_dir.filePath(QStringLiteral("proprieta-in-chiaro.xls"));
        // One save uses the test password and one an empty password, giving an encrypted and an
        // unencrypted file from identical contents.
        for (const auto &[path, password] : {std::pair{ours, TestPassword}, std::pair{plain, QString()}}) {
            QFile f(path);
            // Opening the file and saving into it are checked together; a failure of either fails
            // the test.
            QVERIFY(f.open(QIODevice::WriteOnly) && wb->saveTo(&f, password, &e));
        }
        // Runs the properties peer with the password in its environment. A failed run only warns:
        // its output then parses to an empty object, which fails the comparisons below.
        auto properties = [](const QString &file, const QString &password) {
            const PeerRun run = runScript(QStringLiteral(PROPS_PEER_SCRIPT),
                                          QStringLiteral("PROPS_PEER_PASSWORD"), {file}, password);
            if (run.exitCode != 0)
                qWarning().noquote() << run.describe();
            return QJsonDocument::fromJson(run.out).object();
        };
        const QJsonObject before = properties(source, QStringLiteral("password"));
        const QJsonObject after = properties(ours, TestPassword);
        const QJsonObject clear = properties(plain, QString());
        // The original and our password-protected save must both report encryption; the save made
        // with an empty password must not.
        QVERIFY(before.value(QStringLiteral("encrypted")).toBool());
        QVERIFY(after.value(QStringLiteral("encrypted")).toBool());
        QVERIFY(!clear.value(QStringLiteral("encrypted")).toBool());
        const QJsonObject expected = before.value(QStringLiteral("properties")).toObject();
        // Pins the fixture's known author and company, so that two empty property sets cannot pass
        // the comparisons.
        QCOMPARE(expected.value(QStringLiteral("author")).toString(), QStringLiteral("Foo"));
        QCOMPARE(expected.value(QStringLiteral("company")).toString(), QStringLiteral("Bar"));
        // Both saves must yield the original's properties object, field for field.
        QCOMPARE(after.value(QStringLiteral("properties")).toObject(), expected);
        QCOMPARE(clear.value(QStringLiteral("properties")).toObject(), expected);
    }

    // A number in an elapsed-time format is exported as LibreOffice shows it: hours past the day
    // and the like.
    void elapsedTimesShownAsLibreOfficeShowsThem()
    {
        QString why;
        // The fixture is read without a password.
        const QList<QJsonObject> dumps = dumpAll({data("durate.xls")}, &why, QString());
        QVERIFY2(!dumps.isEmpty(), qPrintable(why));
        Error e;
        auto wb = xls::Workbook::load(fileBytes(data("durate.xls")), QString(), &e);
        QVERIFY2(wb, qPrintable(e.message));
        QStringList diffs;
        int compared = 0;
        for (const QJsonValue &v :
             sheetOf(dumps.first(), QStringLiteral("Durate")).value(QStringLiteral("cells")).toArray()) {
            const QJsonObject c = v.toObject();
            // Only number cells are compared, since elapsed-time formats apply only to them.
            if (c.value(QStringLiteral("type")).toString() != u"number")
                continue;
            int row = -1, col = -1;
            // LibreOffice's address is turned into a row and a column for our reader. An address
            // that does not parse fails the test.
            QVERIFY(xls::parseCellAddress(c.value(QStringLiteral("address")).toString(), &row, &col));
            // Our display text for sheet 0 at that cell must match the string LibreOffice shows.
            const QString ours = wb->displayText(0, row, col);
            ++compared;
            if (ours != c.value(QStringLiteral("string")).toString())
                diffs << QStringLiteral("%1 (%2): LibreOffice %3, ours %4")
                             .arg(c.value(QStringLiteral("address")).toString(), wb->cell(0, row, 0).text,
                                  c.value(QStringLiteral("string")).toString(), ours);
        }
        // Exactly 19 number cells must have been compared, so a dump that lost cells cannot pass
        // with an empty list of differences.
        QCOMPARE(compared, 19);
        QVERIFY2(diffs.isEmpty(), qPrintable(report(diffs)));
    }

    // The second peer reads what we write, with the same cells as our reader: a new workbook, one
    // after a start, a workbook another suite wrote, a full Anagrafe and one with strings added to a
    // table of many records, each after our save.
    void secondPeerReadsOurWorkbooks_data()
    {
        // The one column picks how the workbook under test is produced; the test dispatches on its
        // string.
        QTest::addColumn<QString>("kind");
        QTest::newRow("new workbook") << "new";
        QTest::newRow("after a start") << "start";
        QTest::newRow("ricco.xls after our save") << "ricco";
        QTest::newRow("full Anagrafe after our save") << "full";
        // shared strings over many CONTINUE records, carried over, with new ones after them
        QTest::newRow("molti.xls with strings added") << "molti";
    }

    void secondPeerReadsOurWorkbooks()
    {
        QFETCH(QString, kind);
        const QString path = m_dir.filePath(QStringLiteral("xlrd-%1.xls").arg(kind));
        QFile::remove(path);
        QString why;
        Error e;
        // Each kind writes its workbook to path, and all of them are then checked the same way.
        if (kind == u"new") {
            QVERIFY2(WorkbookFile::create(path, TestPassword, &e), qPrintable(e.message));
        } else if (kind == u"start") {
            QMap<QString, QMap<QString, CellValue>> expected;
            why = writeOurWorkbook(path, &expected);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        } else if (kind == u"ricco") {
            QVERIFY2(resaveWithUs(
                         data("ricco.xls"), path,
                         [](WorkbookStore &s, Error *e) {
                             // Only the fax cell is set, which is the smallest change the program
                             // makes.
                             return s.setText(layout::Anagrafe, layout::MemberFaxCell,
                                              QStringLiteral("0521 999999"), e);
                         },
                         &why),
                     qPrintable(why));
        } else if (kind == u"molti") {
            QVERIFY2(
                resaveWithUs(
                    data("molti.xls"), path,
                    [](WorkbookStore &s, Error *e) {
                        // Four strings go into Q1 to Q4 of Anagrafe: a short first one, 9000
                        // copies of one accented letter, 5000 euro signs and a short last one.
                        // They are added after the strings carried over from molti.xls.
                        const QStringList texts{QStringLiteral("0521 999999"), QString(9000, QChar(0xE8)),
                                                QString(5000, QChar(0x20AC)), QStringLiteral("ultima")};
                        for (int i = 0; i < texts.size(); ++i) {
                            if (!s.setText(layout::Anagrafe, QStringLiteral("Q%1").arg(i + 1), texts[i], e))
                                return false;
                        }
                        return true;
                    },
                    &why),
                qPrintable(why));
        } else {
            // The full case generates a workbook of 65535 member rows, then resaves it unchanged
            // through our layer.
            const QString generated = m_dir.filePath(QStringLiteral("piena.xls"));
            QFile::remove(generated);
            QVERIFY2(bench::writeMemberWorkbook(generated, 65535, TestPassword, &e), qPrintable(e.message));
            QVERIFY2(resaveWithUs(
                         generated, path, [](WorkbookStore &, Error *) { return true; }, &why),
                     qPrintable(why));
        }

        // The peer's view comes first. Both sets must be non-empty, since an empty set is how each
        // side signals failure.
        const QSet<QString> theirs = xlrdLines(path, &why);
        QVERIFY2(!theirs.isEmpty(), qPrintable(why));
        const QSet<QString> ours = ourLines(path, theirs, &why);
        QVERIFY2(!ours.isEmpty(), qPrintable(why));
        QStringList diffs;
        // Set differences in both directions, prefixed by side and sorted, so the report reads the
        // same from run to run.
        for (const QString &l : ours - theirs)
            diffs << QStringLiteral("only ours: ") + l;
        for (const QString &l : theirs - ours)
            diffs << QStringLiteral("only the peer's: ") + l;
        diffs.sort();
        // the compound file as olefile lists it, the original's entries kept (the full workbook's
        // FAT is listed by DIFAT sectors)
        diffs << containerFaults(path,
                                 kind == u"ricco"       ? data("ricco.xls")
                                     : kind == u"molti" ? data("molti.xls")
                                                        : QString());
        QVERIFY2(diffs.isEmpty(), qPrintable(report(diffs)));
        // Asks for more than 65535 * 16 = 1048560 lines, so the full workbook is known to have
        // been read in bulk and not merely opened.
        if (kind == u"full")
            QVERIFY(theirs.size() > 65535 * 16);
    }

    // Opened and saved by us without a change: LibreOffice sees the same workbook, cell for cell.
    void unchangedRoundTrip_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("sheet");
        // minCells is a floor on the original's cell count in the named sheet, proving the fixture
        // holds what the row is about.
        QTest::addColumn<int>("minCells");
        QTest::newRow("completo") << "completo.xls" << TestPassword << "Anagrafe" << 16;
        // 20,000 rows: the shared strings run over many CONTINUE records
        QTest::newRow("molti") << "molti.xls" << TestPassword << "Anagrafe" << 300000;
        // a Workbook stream small enough for the compound file's mini stream
        QTest::newRow("nuovo") << "nuovo.xls" << TestPassword << "Foglio1" << 0;
        // not encrypted when read, encrypted by us
        QTest::newRow("ricco_plain") << "ricco_plain.xls" << TestPassword << "Anagrafe" << 40;
        // written by another office suite, RC4 CryptoAPI
        QTest::newRow("msoffcrypto") << "msoffcrypto_rc4cryptoapi_password.xls"
                                     << QStringLiteral("Password1234_") << "Sheet1" << 1;
    }

    void unchangedRoundTrip()
    {
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(QString, sheet);
        QFETCH(int, minCells);
        const QString source = fixturePath(file);
        // The "nostro-" prefix gives each row its own output file.
        const QString ours = m_dir.filePath(QStringLiteral("nostro-") + file);
        QString why;
        QVERIFY2(resaveWithUs(
                     source, ours, [](WorkbookStore &, Error *) { return true; }, &why, password),
                 qPrintable(why));

        // Both files are dumped in one batch with the row's password.
        const QList<QJsonObject> dumps = dumpAll({source, ours}, &why, password);
        QVERIFY2(!dumps.isEmpty(), qPrintable(why));
        const int count = sheetOf(dumps.at(0), sheet).value(QStringLiteral("cell_count")).toInt();
        // The original must meet the floor, and our save must report exactly the same count.
        QVERIFY2(count >= minCells, qPrintable(QStringLiteral("%1 cells in %2").arg(count).arg(sheet)));
        QCOMPARE(sheetOf(dumps.at(1), sheet).value(QStringLiteral("cell_count")).toInt(), count);
        // No cells are excused; cell differences and container faults go into one report.
        const QStringList diffs = differences(dumps.at(0), dumps.at(1)) + containerFaults(ours, source);
        QVERIFY2(diffs.isEmpty(), qPrintable(report(diffs)));
    }

    // LibreOffice refuses our workbook with another password, and without one.
    void wrongPasswordRefused_data()
    {
        QTest::addColumn<QString>("password");
        // The exit code the peer must give for that password: 0 for the right one, 3 for every
        // other row.
        QTest::addColumn<int>("exitCode");
        QTest::newRow("right") << TestPassword << 0;
        QTest::newRow("wrong") << QStringLiteral("Mivo7316") << 3;
        QTest::newRow("wrong case") << QStringLiteral("mivo7315") << 3;
        QTest::newRow("none") << QString() << 3;
    }

    void wrongPasswordRefused()
    {
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        const QString path = m_dir.filePath(QStringLiteral("nuovo-nostro.xls"));
        // Created by the first row and reused by the rest, since the directory lives as long as
        // the test object.
        if (!QFileInfo::exists(path)) {
            Error e;
            QVERIFY2(WorkbookFile::create(path, TestPassword, &e), qPrintable(e.message));
        }
        const PeerRun run = runPeer({QStringLiteral("dump"), path}, password);
        // The peer must have run at all, so a non-zero exit below is its answer and not a failure
        // to launch.
        QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
        // Output must be present exactly when the file opened; a refused file must print nothing.
        QCOMPARE(run.out.trimmed().isEmpty(), exitCode != 0);
    }
};

// Builds main around a QCoreApplication with no GUI. The moc include supplies the meta-object code
// for a Q_OBJECT class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestInterop)
#include "tst_interop.moc"
