// Every real-world workbook of tests/data/corpus as the program meets it: a BIFF8 workbook read with
// the cells xlrd and LibreOffice read, then kept whole through a start (shaping included) and a save
// with our password, its compound file as olefile lists it included; an old or damaged one refused in
// Italian, our words alone, its bytes unchanged. One LibreOffice, one xlrd and one olefile run for the
// whole corpus; the figures are printed at the end.
#include "Peers.h"
#include "RecordingDialogs.h"
#include "SheetLayout.h"
#include "StartupSession.h"
#include "WorkbookStore.h"

#include <QtTest>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace gestione;
using namespace gestione::peers;

namespace {

// The whole corpus goes through one peer process: longer than a single round trip.
constexpr int CorpusPeerTimeoutMs = 1500000;

// One kind of check per test slot; the Exceptions table and judge() select entries by it.
enum class Check { Xlrd, LibreOffice, Saved, Container, Refused };

// This text builds both the lines of m_exceptionsSeen and the prefix cleanupTestCase looks for, so
// the two always agree.
const char *checkName(Check c)
{
    switch (c) {
    case Check::Xlrd:
        return "read as xlrd reads it";
    case Check::LibreOffice:
        return "read as LibreOffice reads it";
    case Check::Saved:
        return "kept whole through a start and a save";
    case Check::Container:
        return "its compound file kept whole, as olefile lists it";
    case Check::Refused:
        return "refused";
    }
    return "";
}

// What a file is expected to do otherwise, and why.
struct Exception
{
    const char *file;
    Check check;
    const char *reason;
};

// A listed file and check turns the differences found into a printed note instead of a failure.
const Exception Exceptions[] = {
    {"poi/external_image.xls", Check::Saved, "NOW(), which LibreOffice recalculates at every load"},
    {"poi/testRVA.xls", Check::Saved,
     "LibreOffice's FREQUENCY on the original differs from the values stored (xlrd), which it shows on our "
     "save"},
};

// Matches the name relative to the corpus folder and the check; null when the table has no such
// pair.
const Exception *exceptionFor(const QString &file, Check check)
{
    for (const Exception &e : Exceptions)
        if (file == QLatin1String(e.file) && e.check == check)
            return &e;
    return nullptr;
}

struct Entry
{
    QString name; // inside the corpus folder, "poi/53446.xls"
    QString path;
    QByteArray bytes;
    // Set by opening the copy with WorkbookStore when the start did not save, and set to true for
    // every file that was saved.
    bool weRead = false;
    QString ourError; // as --esporta must print it, for a copy named Gestione.xls

    // Stays -1 until initTestCase fills in xlrd's results.
    int xlrdExit = -1;
    // xlrd's BIFF version times ten: 80 is BIFF8, and the report prints biff / 10.
    int biff = 0;
    QSet<QString> xlrd;
    QSet<QString> xlrdNames;
    QString xlrdError;
    QJsonObject lo;
    QString loError;

    // Stays Failed until start() records what the session's load returned.
    StartupSession::Outcome outcome = StartupSession::Outcome::Failed;
    QString startError;
    // Only checked when the start did not end in a save.
    bool untouched = true; // the refused file's bytes after the start
    // Path of our saved copy; empty when the start did not end in a save, which every later check
    // tests.
    QString saved;
    QJsonObject loSaved;
    QString loSavedError;
    int xlrdSavedExit = -1;
    QSet<QString> xlrdSaved;
    QSet<QString> xlrdSavedNames;
    QString xlrdSavedError;
    // Tab-separated lines, one per entry, as containerDifferences reads them.
    QStringList ole; // the tree olefile lists, in the original and in our save
    QString oleError;
    QStringList oleSaved;
    QStringList oleSavedIssues;
    QString oleSavedError;
};

// The sheets the start-up writes into: their cells are the program's, not the original's.
bool shapedSheet(const QString &name)
{
    // Case-insensitive, so a sheet named in another case still counts as shaped.
    for (const QString &s : layout::sheetsInAddOrder())
        if (name.compare(s, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString sheetOfLine(const QString &line)
{
    // A "#sheet\t" line names its sheet after the first 7 characters; a cell line has it as its
    // first tab field. E.g. "#sheet\tFoglio1" gives "Foglio1".
    return line.startsWith(QLatin1String("#sheet\t")) ? line.mid(7) : line.section(u'\t', 0, 0);
}

// A formula's reference to another file changes with where the workbook lies: compared after it.
QString withoutFilePart(QString formula)
{
    static const QRegularExpression file(QStringLiteral("'file://[^']*'#"));
    return formula.replace(file, QStringLiteral("'<file>'#"));
}

// Keyed by the "address" string; should one address appear twice, the later cell replaces the
// earlier one.
QMap<QString, QJsonObject> cellsByAddress(const QJsonObject &sheet)
{
    QMap<QString, QJsonObject> out;
    for (const QJsonValue &c : sheet.value(QStringLiteral("cells")).toArray())
        out.insert(c.toObject().value(QStringLiteral("address")).toString(), c.toObject());
    return out;
}

// An empty object when no sheet has that name, so cellsByAddress then gives an empty map and every
// cell reads as lost.
QJsonObject sheetNamed(const QJsonObject &dump, const QString &name)
{
    for (const QJsonValue &s : dump.value(QStringLiteral("sheets")).toArray())
        if (s.toObject().value(QStringLiteral("name")).toString() == name)
            return s.toObject();
    return {};
}

// Wrapping the value in a one-element array lets any JSON value, strings and numbers included, be
// serialised; the brackets are then cut off and the text capped at 200 characters.
QString brief(const QJsonValue &v)
{
    const QString s
        = QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    return s.size() > 200 ? s.left(200) + QStringLiteral("...") : s;
}

// Relative tolerance of 1e-12 of the larger magnitude; exact equality handles equal zeros, where
// the tolerance is zero.
bool sameNumber(double a, double b)
{
    return a == b || std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

// What LibreOffice sees in the original and in our save, sheet by sheet: every original sheet, cell
// (formula text and result), merged range, note and pivot table still there, nothing added to them;
// the names.
QStringList savedDifferences(const QJsonObject &before, const QJsonObject &after)
{
    QStringList diffs;
    const QStringList afterNames = after.value(QStringLiteral("sheet_names")).toVariant().toStringList();
    for (const QJsonValue &sv : before.value(QStringLiteral("sheets")).toArray()) {
        const QJsonObject sb = sv.toObject();
        const QString name = sb.value(QStringLiteral("name")).toString();
        // A lost sheet is reported once and none of its cells are compared.
        if (!afterNames.contains(name)) {
            diffs << QStringLiteral("sheet %1 lost").arg(name);
            continue;
        }
        // Shaped sheets hold the program's own cells, so only that they still exist is checked.
        if (shapedSheet(name))
            continue;
        const QJsonObject sa = sheetNamed(after, name);
        const auto cb = cellsByAddress(sb), ca = cellsByAddress(sa);
        for (auto it = cb.cbegin(); it != cb.cend(); ++it) {
            // A cell missing after the save gives an empty object, which never equals the original
            // cell.
            const QJsonObject a = ca.value(it.key());
            QJsonObject b = it.value();
            QJsonObject a2 = a;
            // Both formulas lose their file part, so a workbook moved to another folder does not
            // count as a change.
            if (b.contains(QStringLiteral("formula")))
                b.insert(QStringLiteral("formula"),
                         withoutFilePart(b.value(QStringLiteral("formula")).toString()));
            if (a2.contains(QStringLiteral("formula")))
                a2.insert(QStringLiteral("formula"),
                          withoutFilePart(a2.value(QStringLiteral("formula")).toString()));
            // When both values are within sameNumber, the after value is replaced by the before
            // one, so rounding noise alone is not a difference.
            const bool numbers = b.contains(QStringLiteral("value")) && a2.contains(QStringLiteral("value"));
            if (numbers
                && sameNumber(b.value(QStringLiteral("value")).toDouble(),
                              a2.value(QStringLiteral("value")).toDouble()))
                a2.insert(QStringLiteral("value"), b.value(QStringLiteral("value")));
            // The report shows the raw after cell, not its adjusted copy.
            if (a2 != b)
                diffs << QStringLiteral("%1!%2: %3, now %4").arg(name, it.key(), brief(b), brief(a));
        }
        // Cells only in the save are reported as added.
        for (auto it = ca.cbegin(); it != ca.cend(); ++it)
            if (!cb.contains(it.key()))
                diffs << QStringLiteral("%1!%2: added %3").arg(name, it.key(), brief(it.value()));
        // These three entries are compared as whole JSON values, so any change in order or content
        // counts.
        for (const char *key : {"merged", "comments", "pivots"})
            if (sb.value(QLatin1String(key)) != sa.value(QLatin1String(key)))
                diffs << QStringLiteral("%1 %2: %3, now %4")
                             .arg(name, QLatin1String(key), brief(sb.value(QLatin1String(key))),
                                  brief(sa.value(QLatin1String(key))));
    }
    // Names only count when lost; names added by the save are not reported.
    const QStringList namesAfter = after.value(QStringLiteral("names")).toVariant().toStringList();
    for (const QString &n : before.value(QStringLiteral("names")).toVariant().toStringList())
        if (!namesAfter.contains(n))
            diffs << QStringLiteral("name %1 lost").arg(n);
    return diffs;
}

// The lines xlrd reads in the original's sheets, those the start-up writes into left out.
QSet<QString> originalSheetsOnly(const QSet<QString> &lines, const QSet<QString> &sheets)
{
    // Keeps the lines of sheets the original had that are not shaped; lines of sheets only in the
    // save are dropped.
    QSet<QString> out;
    for (const QString &l : lines) {
        const QString s = sheetOfLine(l);
        if (sheets.contains(s) && !shapedSheet(s))
            out.insert(l);
    }
    return out;
}

QStringList setDifferences(const QSet<QString> &expected, const QSet<QString> &seen, const char *missing,
                           const char *extra)
{
    // Sorted so that the report, and its first eight lines, come out the same at each run.
    QStringList diffs;
    for (const QString &l : expected - seen)
        diffs << QLatin1String(missing) + l;
    for (const QString &l : seen - expected)
        diffs << QLatin1String(extra) + l;
    diffs.sort();
    return diffs;
}

QString shortReport(const QStringList &diffs)
{
    // At most eight differences are listed, then how many more there were.
    constexpr int Shown = 8;
    QString s = diffs.mid(0, Shown).join(QStringLiteral("\n    "));
    if (diffs.size() > Shown)
        s += QStringLiteral("\n    ... and %1 more").arg(diffs.size() - Shown);
    return s;
}

} // namespace

// initTestCase does every start, save and peer run and stores the results in m_files; the other
// slots only judge what is stored, so they rely on it having run first.
class TestCorpus : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Sorted by name; each index is also the number of the file's folder "avvio-N", reused by
    // oldAndDamagedRefused.
    std::vector<Entry> m_files;
    // Counts per figure name; QMap prints them in key order at the end.
    QMap<QString, int> m_figures;
    QStringList m_exceptionsSeen;

    // A failure, or an expected exception when the table has it; *failures collects the first.
    void judge(const Entry &f, Check check, const QStringList &diffs, QStringList *failures)
    {
        // No differences means neither a failure nor an exception is recorded.
        if (diffs.isEmpty())
            return;
        if (const Exception *e = exceptionFor(f.name, check)) {
            m_exceptionsSeen << QStringLiteral("%1: %2 (%3)")
                                    .arg(f.name, QLatin1String(checkName(check)), QLatin1String(e->reason));
            return;
        }
        *failures << QStringLiteral("%1, %2:\n    %3")
                         .arg(f.name, QLatin1String(checkName(check)), shortReport(diffs));
    }

    // Our --esporta of the file copied as the workbook: the exit code, stdout, stderr.
    std::tuple<int, QByteArray, QByteArray> exportRun(const QString &folder)
    {
        // GESTIONE_CARTELLA is removed so that only --cartella chooses the folder; the password
        // comes from GESTIONE_PASSWORD.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("GESTIONE_CARTELLA"));
        env.insert(QStringLiteral("GESTIONE_PASSWORD"), TestPassword);
        p.setProcessEnvironment(env);
        p.start(
            QStringLiteral(GESTIONE_BINARY),
            {QStringLiteral("--cartella"), folder, QStringLiteral("--esporta"), QStringLiteral("Foglio1")});
        // After 60 seconds the program is killed and reaped, and -1 stands for the exit code.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return {-1, {}, QByteArrayLiteral("(no end within 60 s)")};
        }
        // A crash gives -1, so it never matches the exit code 1 wanted.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    // The program's start in a folder of its own (shaping included), then its orderly stop: the save.
    void start(Entry &f, int index)
    {
        // Each file gets its own folder, named by its index, holding the copy as Gestione.xls.
        const QString folder = m_dir.filePath(QStringLiteral("avvio-%1").arg(index));
        QDir().mkpath(folder);
        const QString workbook = folder + QStringLiteral("/Gestione.xls");
        QFile::copy(f.path, workbook);
        // Owner read and write are set on the copy so the start can write it.
        QFile::setPermissions(workbook, QFile::ReadOwner | QFile::WriteOwner);
        RecordingDialogs dialogs; // a password asked for is not given
        {
            // The session is scoped so it is destroyed before the copy's bytes are checked and
            // reopened.
            StartupSession session(&dialogs);
            f.outcome = session.load(folder);
            // Only a Ready load is stopped in order; a true orderlyStop marks the copy as saved.
            if (f.outcome == StartupSession::Outcome::Ready) {
                if (session.orderlyStop())
                    f.saved = workbook;
            } else {
                session.endWithoutSaving();
            }
        }
        // Prompts and messages together form startError, the reason shown when the start did not
        // save.
        QStringList shown = dialogs.prompts; // a password asked for says why too
        for (const auto &m : dialogs.messages)
            shown << m.text;
        f.startError = shown.join(u'\n');
        // Without a save, the copy must be unchanged, and opening it with our store records
        // whether we read it and the message --esporta must print.
        if (f.saved.isEmpty()) {
            f.untouched = fileBytes(workbook) == f.bytes;
            WorkbookStore store;
            Error e;
            f.weRead = store.open(workbook, TestPassword, &e);
            f.ourError = e.message;
        }
        // The Salvataggio folder is removed before the next file.
        QDir(folder + QStringLiteral("/Salvataggio")).removeRecursively();
    }

    // Results of one batch of a peer, in the order of the files; empty with *why when it failed.
    static QJsonArray batch(const QString &script, const QString &variable, const QJsonArray &commands,
                            QString *why)
    {
        // The password argument is a null string, so runScript removes the variable from the
        // environment; each command carries its own password.
        const PeerRun run
            = runScript(script, variable, {QStringLiteral("batch")}, QString(),
                        QJsonDocument(commands).toJson(QJsonDocument::Compact), CorpusPeerTimeoutMs);
        if (run.exitCode != 0) {
            *why = run.describe();
            return {};
        }
        const QJsonDocument doc = QJsonDocument::fromJson(run.out);
        // Any answer but an array with one result per command counts as a failed run.
        if (!doc.isArray() || doc.array().size() != commands.size()) {
            *why = QStringLiteral("unreadable answer from %1").arg(run.name);
            return {};
        }
        return doc.array();
    }

    void count(const char *figure) { ++m_figures[QLatin1String(figure)]; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set in this process too, besides the --esporta child.
        qputenv("GESTIONE_PASSWORD", TestPassword.toUtf8());
        const QString root = fixturePath(QStringLiteral("corpus"));
        // Both cases of the extension are matched, in every subfolder.
        QDirIterator it(root, {QStringLiteral("*.xls"), QStringLiteral("*.XLS")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            Entry e;
            e.path = it.next();
            e.name = QDir(root).relativeFilePath(e.path);
            e.bytes = fileBytes(e.path);
            m_files.push_back(e);
        }
        // Sorting by name fixes the order of the files, of their folders and of the peers'
        // results.
        std::sort(m_files.begin(), m_files.end(),
                  [](const Entry &a, const Entry &b) { return a.name < b.name; });
        // Fewer than 250 files means the corpus is not all there.
        QVERIFY2(m_files.size() >= 250,
                 qPrintable(QStringLiteral("%1 files in %2").arg(m_files.size()).arg(root)));

        // Every start runs before any peer, so each saved path exists when the batches are built.
        for (size_t i = 0; i < m_files.size(); ++i)
            start(m_files[i], int(i));

        // The originals: LibreOffice opens the default password itself, xlrd is given it.
        QJsonArray xlrdCommands, loCommands;
        for (const Entry &f : m_files) {
            // LibreOffice's commands list the originals first, with an empty password; the saves
            // are appended after them, so a save's result later sits at m_files.size() + k.
            xlrdCommands.append(QJsonArray{f.path, QStringLiteral("VelvetSweatshop")});
            loCommands.append(QJsonArray{QStringLiteral("contents"), f.path, QString()});
        }
        QJsonArray xlrdSavedCommands;
        // Pointers in the order of the saved commands, used to place each saved result on its
        // entry.
        QList<Entry *> saved;
        for (Entry &f : m_files) {
            if (f.saved.isEmpty())
                continue;
            saved << &f;
            xlrdSavedCommands.append(QJsonArray{f.saved, TestPassword});
            loCommands.append(QJsonArray{QStringLiteral("contents"), f.saved, TestPassword});
        }
        QString why;
        // Each batch must succeed; one failed run fails the whole case, and every slot after it
        // has no results.
        const QJsonArray xlrd = batch(QStringLiteral(XLRD_PEER_SCRIPT), QStringLiteral("XLRD_PEER_PASSWORD"),
                                      xlrdCommands, &why);
        QVERIFY2(!xlrd.isEmpty(), qPrintable(why));
        const QJsonArray xlrdSaved = batch(QStringLiteral(XLRD_PEER_SCRIPT),
                                           QStringLiteral("XLRD_PEER_PASSWORD"), xlrdSavedCommands, &why);
        QVERIFY2(!xlrdSaved.isEmpty(), qPrintable(why));
        const QJsonArray lo
            = batch(QStringLiteral(LO_PEER_SCRIPT), QStringLiteral("LO_PEER_PASSWORD"), loCommands, &why);
        QVERIFY2(!lo.isEmpty(), qPrintable(why));
        // Originals first, then the saves, the same layout as LibreOffice's commands.
        QStringList oleFiles;
        for (const Entry &f : m_files)
            oleFiles << f.path;
        for (const Entry *f : saved)
            oleFiles << f->saved;
        const QJsonArray ole = oleTrees(oleFiles, &why, CorpusPeerTimeoutMs);
        QVERIFY2(!ole.isEmpty(), qPrintable(why));

        // The strings of a JSON array entry, "lines" unless another key is given, as a set.
        const auto lines = [](const QJsonObject &r, const char *key = "lines") {
            QSet<QString> out;
            for (const QJsonValue &l : r.value(QLatin1String(key)).toArray())
                out.insert(l.toString());
            return out;
        };
        // Results of the originals are taken by the file's own index.
        for (size_t i = 0; i < m_files.size(); ++i) {
            Entry &f = m_files[i];
            const QJsonObject x = xlrd.at(qsizetype(i)).toObject();
            f.xlrdExit = x.value(QStringLiteral("exit")).toInt(-1);
            f.biff = x.value(QStringLiteral("biff")).toInt();
            f.xlrd = lines(x);
            f.xlrdNames = lines(x, "names");
            f.xlrdError = x.value(QStringLiteral("error")).toString();
            const QJsonObject l = lo.at(qsizetype(i)).toObject();
            f.lo = l.value(QStringLiteral("result")).toObject();
            f.loError = l.value(QStringLiteral("error")).toString();
            const QJsonObject o = ole.at(qsizetype(i)).toObject();
            f.ole = jsonStrings(o.value(QStringLiteral("lines")));
            f.oleError = o.value(QStringLiteral("error")).toString();
        }
        // Results of the saves follow the originals, so the k-th save reads from offset
        // m_files.size() + k in the LibreOffice and olefile answers.
        for (qsizetype k = 0; k < saved.size(); ++k) {
            Entry &f = *saved[k];
            f.weRead = true;
            const QJsonObject x = xlrdSaved.at(k).toObject();
            f.xlrdSavedExit = x.value(QStringLiteral("exit")).toInt(-1);
            f.xlrdSaved = lines(x);
            f.xlrdSavedNames = lines(x, "names");
            f.xlrdSavedError = x.value(QStringLiteral("error")).toString();
            const QJsonObject l = lo.at(qsizetype(m_files.size()) + k).toObject();
            f.loSaved = l.value(QStringLiteral("result")).toObject();
            f.loSavedError = l.value(QStringLiteral("error")).toString();
            const QJsonObject o = ole.at(qsizetype(m_files.size()) + k).toObject();
            f.oleSaved = jsonStrings(o.value(QStringLiteral("lines")));
            f.oleSavedIssues = jsonStrings(o.value(QStringLiteral("issues")));
            f.oleSavedError = o.value(QStringLiteral("error")).toString();
        }
    }

    // Our reader's cells are xlrd's: the values stored in the file, formula results included.
    void readsAsXlrd()
    {
        QStringList failures;
        for (const Entry &f : m_files) {
            // Only files we read and xlrd read without error are compared.
            if (!f.weRead || f.xlrdExit != 0)
                continue;
            QString why;
            // Passing xlrd's lines makes our numbers take xlrd's text where the two are equal as
            // doubles.
            const QSet<QString> ours = ourLines(f.path, f.xlrd, &why, TestPassword);
            // An error of our reader becomes the only difference reported.
            QStringList diffs = why.isEmpty() ? setDifferences(f.xlrd, ours, "only xlrd's: ", "only ours: ")
                                              : QStringList{why};
            judge(f, Check::Xlrd, diffs, &failures);
            if (diffs.isEmpty())
                count("read as xlrd reads them");
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    // The cells LibreOffice does not recalculate (texts and numbers) are ours too.
    void readsAsLibreOffice()
    {
        QStringList failures;
        for (const Entry &f : m_files) {
            if (!f.weRead || !f.loError.isEmpty())
                continue;
            QString why;
            // No peer lines are given, so every number is written with 17 significant digits.
            const QSet<QString> ours = ourLines(f.path, {}, &why, TestPassword);
            // Keyed by escaped sheet, tab, address, to match the lines ourLines builds.
            QHash<QString, QString> byAddress; // sheet \t address -> kind \t value
            for (const QString &l : ours)
                if (!l.startsWith(u'#'))
                    byAddress.insert(l.section(u'\t', 0, 1), l.section(u'\t', 2));
            QStringList diffs;
            if (!why.isEmpty())
                diffs << why;
            for (const QJsonValue &sv : f.lo.value(QStringLiteral("sheets")).toArray()) {
                const QString sheet = sv[QStringLiteral("name")].toString();
                for (const QJsonValue &cv : sv[QStringLiteral("cells")].toArray()) {
                    const QJsonObject c = cv.toObject();
                    const QString type = c.value(QStringLiteral("type")).toString();
                    // Formula cells are left out: LibreOffice recalculates them.
                    if (type == u"formula")
                        continue;
                    const QString at = escaped(sheet) + u'\t' + c.value(QStringLiteral("address")).toString();
                    const QString mine = byAddress.value(at);
                    bool same = false;
                    // Text must match exactly; numbers and booleans are compared as doubles; an
                    // error cell or a missing one stays a difference.
                    if (type == u"text")
                        same = mine
                            == QStringLiteral("s\t") + escaped(c.value(QStringLiteral("string")).toString());
                    else if (mine.startsWith(QLatin1String("n\t")) || mine.startsWith(QLatin1String("b\t")))
                        same
                            = sameNumber(mine.mid(2).toDouble(), c.value(QStringLiteral("value")).toDouble());
                    if (!same)
                        diffs << QStringLiteral("%1: LibreOffice %2, ours %3")
                                     .arg(at, brief(c), mine.isEmpty() ? QStringLiteral("(none)") : mine);
                }
            }
            judge(f, Check::LibreOffice, diffs, &failures);
            if (diffs.isEmpty())
                count("read as LibreOffice reads them");
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    // After a start and a save with our password, LibreOffice and xlrd find in the original's sheets
    // what they found in the original: cells, formulas and their results, merged ranges, notes, names.
    void keptWholeThroughAStart()
    {
        QStringList failures;
        for (const Entry &f : m_files) {
            if (!f.weRead)
                continue;
            QStringList diffs;
            // A file we read but did not save is a difference by itself, judged without any
            // further check.
            if (f.saved.isEmpty())
                diffs << QStringLiteral("the start did not end in a save: %1").arg(f.startError);
            if (f.saved.isEmpty()) {
                judge(f, Check::Saved, diffs, &failures);
                continue;
            }
            // LibreOffice's view is compared only when it read the original.
            if (f.loError.isEmpty()) {
                if (!f.loSavedError.isEmpty())
                    diffs << QStringLiteral("LibreOffice refuses our save: ") + f.loSavedError;
                else
                    diffs << savedDifferences(f.lo, f.loSaved);
            }
            // xlrd's view is compared only when xlrd read the original.
            if (f.xlrdExit == 0) {
                if (f.xlrdSavedExit != 0) {
                    diffs << QStringLiteral("xlrd refuses our save: ") + f.xlrdSavedError;
                } else {
                    // The original's sheets come from its "#sheet" lines, escaped as the cell
                    // lines are, so sheetOfLine matches them.
                    QSet<QString> sheets;
                    for (const QString &l : f.xlrd)
                        if (l.startsWith(QLatin1String("#sheet\t")))
                            sheets.insert(l.mid(7));
                    diffs << setDifferences(originalSheetsOnly(f.xlrd, sheets),
                                            originalSheetsOnly(f.xlrdSaved, sheets),
                                            "xlrd, lost: ", "xlrd, added: ");
                    // Names are compared both ways, unlike the LibreOffice comparison, which
                    // reports only lost names.
                    diffs << setDifferences(f.xlrdNames, f.xlrdSavedNames,
                                            "xlrd, name lost: ", "xlrd, name added: ");
                }
            }
            judge(f, Check::Saved, diffs, &failures);
            if (diffs.isEmpty())
                count("kept whole through a start and a save");
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    // Our save as olefile lists it: every entry of the original with its name, kind, CLSID, state
    // bits, times, size and bytes, the workbook stream aside; and nothing olefile finds wrong in it.
    void containerKeptWhole()
    {
        QStringList failures;
        for (const Entry &f : m_files) {
            // Only saved files have a container to compare.
            if (f.saved.isEmpty())
                continue;
            QStringList diffs;
            if (!f.oleSavedError.isEmpty())
                diffs << QStringLiteral("olefile refuses our save: ") + f.oleSavedError;
            for (const QString &issue : f.oleSavedIssues)
                diffs << QStringLiteral("olefile finds in our save: ") + issue;
            // The trees are compared only when olefile read both the original and the save.
            if (f.oleError.isEmpty() && f.oleSavedError.isEmpty())
                diffs << containerDifferences(f.ole, f.oleSaved);
            judge(f, Check::Container, diffs, &failures);
            if (diffs.isEmpty())
                count("its compound file kept whole (olefile)");
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    // Old and damaged files: refused at the start with the file untouched, and by --esporta with our
    // Italian message alone. A BIFF8 workbook both peers read is never refused.
    void oldAndDamagedRefused()
    {
        QStringList failures;
        for (size_t i = 0; i < m_files.size(); ++i) {
            const Entry &f = m_files[i];
            // Old means xlrd read it and found a version below BIFF8.
            const bool old = f.xlrdExit == 0 && f.biff < 80;
            QStringList diffs;
            // A file we read passes here unless it is old.
            if (f.weRead) {
                if (old)
                    diffs << QStringLiteral("a BIFF%1 workbook was read").arg(f.biff / 10);
                judge(f, Check::Refused, diffs, &failures);
                continue;
            }
            // A BIFF8 file both peers read must not be refused.
            if (f.xlrdExit == 0 && !old && f.loError.isEmpty())
                diffs << QStringLiteral("refused, though xlrd and LibreOffice read it: ") + f.ourError;
            if (!f.untouched)
                diffs << QStringLiteral("the refused file changed");
            // A reason is needed both from our store and from the start's dialogs.
            if (f.ourError.isEmpty() || f.startError.isEmpty())
                diffs << QStringLiteral("no reason given at the start");
            // The folder start() used for this file, found by the same index.
            const QString folder = m_dir.filePath(QStringLiteral("avvio-%1").arg(i));
            const auto [code, out, err] = exportRun(folder);
            // --esporta must exit with 1, print nothing on stdout, and on stderr exactly our
            // message and a newline.
            const QString expected = f.ourError + u'\n';
            if (code != 1 || !out.isEmpty() || QString::fromUtf8(err) != expected)
                diffs << QStringLiteral(
                             "--esporta: exit %1, stdout %2 bytes, stderr \"%3\"; want exit 1 and \"%4\"")
                             .arg(code)
                             .arg(out.size())
                             .arg(QString::fromUtf8(err), expected);
            // The copy must still hold the original's bytes after --esporta as well.
            if (fileBytes(folder + QStringLiteral("/Gestione.xls")) != f.bytes)
                diffs << QStringLiteral("--esporta changed the file");
            judge(f, Check::Refused, diffs, &failures);
            if (diffs.isEmpty())
                count(old ? "old, refused" : "damaged or protected, refused");
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    void cleanupTestCase()
    {
        qInfo().noquote() << QStringLiteral("corpus: %1 files").arg(m_files.size());
        for (auto it = m_figures.cbegin(); it != m_figures.cend(); ++it)
            qInfo().noquote() << QStringLiteral("  %1: %2").arg(it.key()).arg(it.value());
        qInfo().noquote() << QStringLiteral("  expected exceptions met: %1").arg(m_exceptionsSeen.size());
        for (const QString &e : m_exceptionsSeen)
            qInfo().noquote() << QStringLiteral("    ") + e;
        // A listed exception whose prefix matched none of the notes seen is printed as one to
        // remove.
        for (const Exception &e : Exceptions) {
            const QString prefix
                = QLatin1String(e.file) + QStringLiteral(": ") + QLatin1String(checkName(e.check));
            if (std::none_of(m_exceptionsSeen.cbegin(), m_exceptionsSeen.cend(),
                             [&](const QString &s) { return s.startsWith(prefix); }))
                qInfo().noquote() << QStringLiteral("  exception no longer met, to remove: ") + prefix;
        }
    }
};

// No window is needed: the corpus test runs without a GUI application.
QTEST_GUILESS_MAIN(TestCorpus)
#include "tst_corpus.moc"
