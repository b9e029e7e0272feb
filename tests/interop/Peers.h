#pragma once
// The peers of the interop and corpus tests, and our own reader seen as they see a workbook.
#include "CellAddress.h"
#include "TestFiles.h"
#include "XlsWorkbook.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

namespace gestione::peers {

using xls::CellValue;

inline constexpr int PeerTimeoutMs = 300000;

struct PeerRun
{
    QString name; // of the script
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString failure; // why the peer could not run at all

    QString describe() const
    {
        return failure.isEmpty()
            ? QStringLiteral("%1 exit %2: %3").arg(name).arg(exitCode).arg(QString::fromUtf8(err.right(2000)))
            : failure;
    }
};

// One run of a peer script; the password travels only in the environment (`passwordVariable`), as
// in the program itself.
inline PeerRun runScript(const QString &script, const QString &passwordVariable, const QStringList &args,
                         const QString &password, const QByteArray &input = QByteArray(),
                         int timeoutMs = PeerTimeoutMs)
{
    PeerRun run;
    run.name = QFileInfo(script).completeBaseName();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(passwordVariable);
    if (!password.isNull())
        env.insert(passwordVariable, password);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LO_PEER_PYTHON), QStringList{script} + args);
    if (!p.waitForStarted(30000)) {
        run.failure = QStringLiteral("cannot start %1 (python3 with python3-uno, installed by ./test.sh): %2")
                          .arg(QStringLiteral(LO_PEER_PYTHON), p.errorString());
        return run;
    }
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // SIGTERM first: the script then stops its soffice
        p.terminate();
        if (!p.waitForFinished(30000))
            p.kill();
        p.waitForFinished(5000);
        run.failure = QStringLiteral("%1 did not finish within %2 s").arg(run.name).arg(timeoutMs / 1000);
        return run;
    }
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}

// LibreOffice (lo_peer.py), with LO_PEER_PASSWORD.
inline PeerRun runPeer(const QStringList &args, const QString &password,
                       const QByteArray &input = QByteArray())
{
    return runScript(QStringLiteral(LO_PEER_SCRIPT), QStringLiteral("LO_PEER_PASSWORD"), args, password,
                     input);
}

inline QString escaped(QString text)
{
    return text.replace(u'\\', QLatin1String("\\\\"))
        .replace(u'\t', QLatin1String("\\t"))
        .replace(u'\n', QLatin1String("\\n"))
        .replace(u'\r', QLatin1String("\\r"));
}

// olefile (ole_peer.py): the tree of each file, one JSON result a file in their order; empty with
// *why when the peer could not run.
inline QJsonArray oleTrees(const QStringList &files, QString *why, int timeoutMs = PeerTimeoutMs)
{
    const PeerRun run = runScript(QStringLiteral(OLE_PEER_SCRIPT), QStringLiteral("OLE_PEER_UNUSED"),
                                  {QStringLiteral("batch")}, QString(),
                                  QJsonDocument(QJsonArray::fromStringList(files)).toJson(), timeoutMs);
    const QJsonDocument doc = QJsonDocument::fromJson(run.out);
    if (run.exitCode != 0 || !doc.isArray() || doc.array().size() != files.size()) {
        *why = run.exitCode != 0 ? run.describe() : QStringLiteral("unreadable answer from ole_peer");
        return {};
    }
    return doc.array();
}

inline QStringList jsonStrings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &s : v.toArray())
        out << s.toString();
    return out;
}

// What olefile must list in our save of a file it listed as `original`: every entry with all it
// holds (name, kind, CLSID, state bits, times, size, bytes), but the bytes of the streams the save
// encrypts anew (the workbook stream, named "Workbook", and the streams of records beside it: the
// pivot-table caches, a shared workbook's revision log and user names) and the "encryption" stream of
// document properties, made anew under the new key. Differences as lines to show; none when the
// trees agree.
inline QStringList containerDifferences(const QStringList &original, const QStringList &saved)
{
    // path, kind, CLSID, state bits, created, modified, size, digest
    const auto key = [](const QString &line) { return line.section(u'\t', 0, 0); };
    const auto is = [](const QString &path, const char *name) {
        return path.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    QString workbook; // the top-level stream the engine reads: "Workbook" first, then "Book"
    for (const char *name : {"/workbook", "/book"})
        for (const QString &l : original)
            if (workbook.isEmpty() && is(key(l), name) && l.section(u'\t', 1, 1) == u"stream")
                workbook = key(l);
    const auto reciphered = [&](const QString &path) {
        return is(path, "/Revision Log") || is(path, "/User Names")
            || (path.section(u'/', 1, 1).compare(QLatin1String("_SX_DB_CUR"), Qt::CaseInsensitive) == 0
                && path.count(u'/') == 2);
    };
    const auto expect = [&](QString line, bool original) {
        QStringList f = line.split(u'\t');
        if (original && f[0] == workbook)
            f[0] = QStringLiteral("/Workbook");
        if (f[0] == u"/Workbook")
            f[6] = QStringLiteral("ours");
        if (f[0] == u"/Workbook" || reciphered(f[0]))
            f[7] = QStringLiteral("ours");
        return f.join(u'\t');
    };
    QStringList expected, seen;
    for (const QString &l : original)
        if (!is(key(l), "/encryption"))
            expected << expect(l, true);
    for (const QString &l : saved)
        if (!is(key(l), "/encryption"))
            seen << expect(l, false);
    expected.sort();
    seen.sort();
    QStringList diffs;
    for (const QString &l : expected)
        if (!seen.contains(l))
            diffs << QStringLiteral("olefile, lost: ") + escaped(l);
    for (const QString &l : seen)
        if (!expected.contains(l))
            diffs << QStringLiteral("olefile, added: ") + escaped(l);
    if (diffs.isEmpty() && expected != seen)
        diffs << QStringLiteral("olefile: %1 entries, now %2").arg(expected.size()).arg(seen.size());
    return diffs;
}

// The same lines from our own reader; numbers as the peer's text where they are equal, so that the
// two sets compare.
inline QSet<QString> ourLines(const QString &path, const QSet<QString> &theirs, QString *why,
                              const QString &password = TestPassword)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return {};
    }
    Error e;
    const auto book = xls::Workbook::load(f.readAll(), password, &e);
    if (!book) {
        *why = e.message;
        return {};
    }
    // the peer's numbers by address, to compare as doubles
    QHash<QString, QString> numbers;
    for (const QString &l : theirs) {
        const QStringList f = l.split(u'\t');
        if (f.size() == 4 && f[2] == u"n")
            numbers.insert(f[0] + u'\t' + f[1], f[3]);
    }
    QSet<QString> out;
    // xlrd lists worksheets only, not chart or macro sheets
    for (int s = 0; s < book->sheetCount(); ++s)
        if (book->isWorksheet(s))
            out.insert(QStringLiteral("#sheet\t") + escaped(book->sheetName(s)));
    for (int s = 0; s < book->sheetCount(); ++s) {
        const QString sheet = escaped(book->sheetName(s));
        book->forEachCell(s, [&](int row, int col, QByteArrayView) {
            const CellValue v = book->cell(s, row, col);
            const QString at = sheet + u'\t' + xls::columnLetters(col) + QString::number(row + 1);
            switch (v.type) {
            case CellValue::Type::Empty:
                return;
            case CellValue::Type::Number: {
                const auto it = numbers.constFind(at);
                const bool same = it != numbers.constEnd() && it->toDouble() == v.number;
                out.insert(at + QStringLiteral("\tn\t") + (same ? *it : QString::number(v.number, 'g', 17)));
                return;
            }
            case CellValue::Type::Text:
                out.insert(at + QStringLiteral("\ts\t") + escaped(v.text));
                return;
            case CellValue::Type::Boolean:
                out.insert(at + QStringLiteral("\tb\t") + QString::number(v.number != 0 ? 1 : 0));
                return;
            case CellValue::Type::Error:
                out.insert(at + QStringLiteral("\te\t") + v.text);
                return;
            }
        });
    }
    return out;
}

} // namespace gestione::peers
