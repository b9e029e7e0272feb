// What LibreOffice sees in an office's workbook after one start and the orderly stop: the headings
// put back, and every other cell, formula, format, merge and comment as before.
#include "RecordingDialogs.h"
#include "SheetLayout.h"
#include "StartupSession.h"
#include "TestWorkbooks.h"
#include "WorkbookSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace gestione;

// Each file becomes a ["dump", path] command. The batch goes to the Python peer on stdin, and the
// peer's stdout is read back as a JSON array in the same order. The peer gets the test password
// through its environment. If it has not finished within 300000 ms, the result is an empty array,
// and the caller's size check of 2 fails.
static QJsonArray dumpWithLibreOffice(const QStringList &files)
{
    QJsonArray commands;
    for (const QString &f : files)
        commands.append(QJsonArray{"dump", f});
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LO_PEER_PASSWORD", TestPassword);
    peer.setProcessEnvironment(env);
    peer.start(LO_PEER_PYTHON, {LO_PEER_SCRIPT, "batch"});
    peer.write(QJsonDocument(commands).toJson());
    // Closing stdin marks the end of the batch, so the peer can read all commands before it
    // answers.
    peer.closeWriteChannel();
    if (!peer.waitForFinished(300000))
        return {};
    return QJsonDocument::fromJson(peer.readAllStandardOutput()).array();
}

// Keeps only the letters of an address, so "AB12" gives "AB", which can be matched against column
// names.
static QString columnOf(const QString &address)
{
    QString letters;
    for (QChar c : address)
        if (c.isLetter())
            letters += c;
    return letters;
}

class TestStartupInterop : public QObject
{
    Q_OBJECT

private slots:
    void officeWorkbookAfterAStartAndTheOrderlyStop()
    {
        QTemporaryDir dir;
        const QString book = workbookPath(dir.path());
        // The start works on a copy, and the untouched fixture stays as the "before" side of the
        // comparison.
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("ricco.xls")), book));
        QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
        {
            // The session and its dialogs end with this scope, before LibreOffice reads the copy.
            RecordingDialogs dialogs;
            StartupSession session(&dialogs);
            QCOMPARE(session.load(dir.path()), StartupSession::Outcome::Ready);
            QVERIFY(session.orderlyStop());
        }

        // Fixture and copy go in one batch: index 0 is before, index 1 is after.
        const QJsonArray dumps = dumpWithLibreOffice({fixturePath(QStringLiteral("ricco.xls")), book});
        QCOMPARE(dumps.size(), 2);
        const QJsonObject before = dumps[0].toObject()["result"].toObject();
        const QJsonObject after = dumps[1].toObject()["result"].toObject();
        // An empty result prints the peer's whole answer for the copy.
        QVERIFY2(!after.isEmpty(), qPrintable(QJsonDocument(dumps[1].toObject()).toJson()));
        QCOMPARE(after["sheet_names"], before["sheet_names"]);

        // What the start writes: sheet -> address -> text.
        QMap<QString, QMap<QString, QString>> written;
        // Places texts from column A along row r, so three texts on row 1 land in A1, B1 and C1.
        auto row = [&](const QString &sheet, const QStringList &texts, int r) {
            for (int c = 0; c < texts.size(); ++c)
                written[sheet][QString(QChar('A' + c)) + QString::number(r)] = texts[c];
        };
        row(layout::Anagrafe, layout::anagrafeHeadings(), 1);
        row(layout::Fatture, layout::fattureHeadings(), 1);
        row(layout::Utilita, layout::utilitaHeadings(), 1);
        // Utilita's second row gets five "*" cells, A2 to E2.
        row(layout::Utilita, QStringList(5, "*"), 2);
        // Utente's labels go down column A, A1 to A10.
        for (int r = 0; r < 10; ++r)
            written[layout::Utente]["A" + QString::number(r + 1)] = layout::utenteLabels()[r];
        const QStringList textColumns = layout::anagrafeTextColumns();

        const QJsonArray sheetsBefore = before["sheets"].toArray(), sheetsAfter = after["sheets"].toArray();
        int compared = 0;
        for (int s = 0; s < sheetsBefore.size(); ++s) {
            const QJsonObject b = sheetsBefore[s].toObject(), a = sheetsAfter[s].toObject();
            const QString name = b["name"].toString();
            const bool ours = layout::sheetsInAddOrder().contains(name);
            const bool anagrafe = name == layout::Anagrafe;
            QCOMPARE(a["merged"], b["merged"]);
            QCOMPARE(a["comments"], b["comments"]);
            // The program's own sheets must end up frozen at one row and no columns; other sheets
            // keep their freeze as before.
            QCOMPARE(a["frozen"], ours ? QJsonValue(QJsonObject{{"rows", 1}, {"columns", 0}}) : b["frozen"]);

            QMap<QString, QJsonObject> cellsBefore, cellsAfter;
            for (const QJsonValue &c : b["cells"].toArray())
                cellsBefore[c["address"].toString()] = c.toObject();
            for (const QJsonValue &c : a["cells"].toArray())
                cellsAfter[c["address"].toString()] = c.toObject();
            // Starts from the old cells. Each written cell becomes text with the written string,
            // and its value and formula are dropped. A cell that was absent gets the General
            // format.
            QMap<QString, QJsonObject> expected = cellsBefore;
            for (auto it = written[name].cbegin(); it != written[name].cend(); ++it) {
                QJsonObject cell
                    = expected.value(it.key(), QJsonObject{{"address", it.key()}, {"format", "General"}});
                cell["type"] = "text";
                cell["string"] = it.value();
                cell.remove("value");
                cell.remove("formula");
                expected[it.key()] = cell;
            }
            // In Anagrafe, every expected cell in a text column gets format "@", written or not.
            if (anagrafe) {
                for (auto it = expected.begin(); it != expected.end(); ++it)
                    if (textColumns.contains(columnOf(it.key())))
                        it.value()["format"] = "@";
            }
            // The same keys on both sides means no cell appeared or vanished.
            QCOMPARE(cellsAfter.keys(), expected.keys());
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                QVERIFY2(cellsAfter[it.key()] == it.value(),
                         qPrintable(name + "!" + it.key() + ": "
                                    + QJsonDocument(cellsAfter[it.key()]).toJson(QJsonDocument::Compact)
                                    + " instead of "
                                    + QJsonDocument(it.value()).toJson(QJsonDocument::Compact)));
                ++compared;
            }
            // Column formats follow the same rule: Anagrafe's text columns become "@", and
            // everything else is unchanged.
            QJsonObject formats = b["column_formats"].toObject();
            if (anagrafe)
                for (const QString &c : textColumns)
                    formats[c] = "@";
            QCOMPARE(a["column_formats"].toObject(), formats);
        }
        // A dump with no sheets or cells would pass the loop without checking anything; this count
        // makes sure real cells were compared.
        QVERIFY(compared > 100);
    }
};

QTEST_GUILESS_MAIN(TestStartupInterop)
#include "tst_startup_interop.moc"
