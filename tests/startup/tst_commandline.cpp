// The two verbs of the program that need no window: --crea-archivio and --esporta.
#include "TestFiles.h"

#include <QtTest>

namespace {

struct Run
{
    int code;
    QByteArray out;
    QString err;
};

Run gestione(const QStringList &args, const QByteArray &password = QByteArray())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GESTIONE_CARTELLA"));
    env.remove(QStringLiteral("GESTIONE_PASSWORD"));
    if (!password.isEmpty())
        env.insert(QStringLiteral("GESTIONE_PASSWORD"), QString::fromUtf8(password));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(GESTIONE_BINARY), args);
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void createThenExport()
    {
        QTemporaryDir dir;
        Run r = gestione({"--cartella", dir.path(), "--crea-archivio"});
        QCOMPARE(r.code, 0);
        const QString path = dir.filePath(QStringLiteral("Gestione.xls"));
        QVERIFY(QFileInfo::exists(path));
        const QByteArray bytes = fileBytes(path);

        r = gestione({"--cartella", dir.path(), "--crea-archivio"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("esiste già")), qPrintable(r.err));
        QCOMPARE(fileBytes(path), bytes);

        r = gestione({"--cartella", dir.path(), "--esporta", "Foglio1"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QByteArray());
        // only the right password opens it
        r = gestione({"--cartella", dir.path(), "--esporta", "Foglio1"}, "altra");
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("password")), qPrintable(r.err));
    }

    void exportAsTheOfficeSeesIt()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")),
                            dir.filePath(QStringLiteral("Gestione.xls"))));
        qputenv("GESTIONE_CARTELLA", dir.path().toLocal8Bit());
        QProcess p;
        p.start(QStringLiteral(GESTIONE_BINARY), {"--esporta", "Fatture"}); // folder from the environment
        p.waitForFinished(60000);
        qunsetenv("GESTIONE_CARTELLA");
        QCOMPARE(p.exitCode(), 0);
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        QCOMPARE(lines.value(0), QByteArray("Numero,Data,Codice,Descrizione,Importo"));
        QCOMPARE(lines.value(1), QByteArray("2024/001,10/01/2024,0001,Quota associativa 2024 (€ 25),25"));
        QCOMPARE(lines.value(2), QByteArray("2024/002,11/01/2024,0002,Quota + contributo attività,37.5"));

        Run r = gestione({"--cartella", dir.path(), "--esporta", "Anagrafe"});
        QCOMPARE(r.code, 0);
        const QList<QByteArray> rows = r.out.split('\n');
        QVERIFY(rows.size() > 3);
        // leading zeros kept, a comma inside a value quoted
        QVERIFY(rows[1].startsWith("0001,Rossi,Mario,"));
        QVERIFY(rows[1].endsWith(",\"25,00\""));
        QVERIFY(rows[2].contains("Città di Castello"));
        for (const QByteArray &row : rows.mid(0, rows.size() - 1))
            QCOMPARE(row.count(',') >= 15, true);
    }

    void failuresSayWhyInItalian_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("message");
        QTest::newRow("no workbook") << QStringList{"--esporta", "Anagrafe"} << ""
                                     << "non è stato trovato";
        QTest::newRow("no such sheet") << QStringList{"--esporta", "Magazzino"} << "completo.xls"
                                       << "non esiste";
        QTest::newRow("no sheet named") << QStringList{"--esporta"} << "completo.xls"
                                        << "Indicare il foglio";
        QTest::newRow("not a workbook") << QStringList{"--esporta", "Anagrafe"} << "README.md"
                                        << "non è una cartella di lavoro";
        QTest::newRow("XOR protection")
            << QStringList{"--esporta", "Anagrafe"} << "msoffcrypto_xor_password_123456789012345.xls"
            << "protezione non supportata";
        // libgsf logs its own complaint about this one
        QTest::newRow("damaged compound file")
            << QStringList{"--esporta", "Anagrafe"}
            << "corpus/poi/clusterfuzz-testcase-minimized-POIHSSFFuzzer-4657005060816896.xls"
            << "danneggiato o incompleto";
    }

    void failuresSayWhyInItalian()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, copy);
        QFETCH(QString, message);
        QTemporaryDir dir;
        if (!copy.isEmpty())
            QVERIFY(QFile::copy(fixturePath(copy), dir.filePath(QStringLiteral("Gestione.xls"))));
        Run r = gestione(QStringList{"--cartella", dir.path()} + args);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // our words alone: no library's log line before or after them
        QVERIFY2(!r.err.contains(QLatin1String("**")) && r.err.endsWith(u'\n')
                     && r.err.count(u'\n') == QStringView(message).count(u'\n') + 1,
                 qPrintable(r.err));
        QCOMPARE(r.out, QByteArray());
    }

    void passwordTooLongIsRefused()
    {
        QTemporaryDir dir;
        Run r = gestione({"--cartella", dir.path(), "--crea-archivio"}, "1234567890123456");
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("da 1 a 15 caratteri")));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Gestione.xls"))));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
