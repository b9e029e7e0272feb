// The command line as a user meets it: help, version, mistakes, and the two verbs that need no
// window, --crea-archivio and --esporta.
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QRegularExpression>
#include <QtTest>

#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

// The outcome of one program run. Standard output stays raw bytes so CSV output can be compared
// byte for byte, while standard error is decoded as UTF-8 for matching messages.
struct Run
{
    int code;
    QByteArray out;
    QString err;
};

// The password setting goes to the program as raw bytes, so that a setting that is not UTF-8 stays so
// (on Windows, whose environment is text, as UTF-8 text). `inChild` runs in the child before the
// program, on POSIX only.
Run gestione(const QStringList &args, const QByteArray &password = QByteArray(),
             const std::function<void()> &inChild = {})
{
    // The variable is cleared first, so an empty password argument means no password at all rather
    // than one inherited from the test's own environment.
    qunsetenv("GESTIONE_PASSWORD");
#ifndef Q_OS_WIN
    // On POSIX the variable is set as raw bytes in this process before systemEnvironment() is read
    // below. The child therefore inherits the bytes unchanged, even when they are not UTF-8.
    if (!password.isEmpty())
        qputenv("GESTIONE_PASSWORD", password);
#endif
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The folder variable is removed so that only --cartella decides the folder.
    env.remove(QStringLiteral("GESTIONE_CARTELLA"));
#ifdef Q_OS_WIN
    if (!password.isEmpty())
        env.insert(QStringLiteral("GESTIONE_PASSWORD"), QString::fromUtf8(password));
    Q_UNUSED(inChild);
#else
    // The modifier runs in the child after the fork and before the program starts. A umask set
    // there therefore affects only the program.
    if (inChild)
        p.setChildProcessModifier(inChild);
#endif
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(GESTIONE_BINARY), args);
    // The result of the wait is not checked. A run that hangs past 60 s shows up as a wrong exit
    // code or wrong output.
    p.waitForFinished(60000);
    // The variable is unset again so that later tests and later runs start without it.
    qunsetenv("GESTIONE_PASSWORD");
    return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
}

// As from a text console: no display, no platform chosen, a locale of no language, a home and a
// working folder of its own (the run must leave both empty).
Run gestioneWithoutDisplay(const QStringList &args, const QString &home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display variables and no platform chosen, the program has no display. Without the
    // language variables and with LC_ALL=C, the program's messages cannot come from the locale.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "GESTIONE_PASSWORD", "LANG",
                             "LANGUAGE", "LC_MESSAGES"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // Home, the default folder and the working folder are all the same empty temporary folder. Any
    // file the run leaves behind therefore shows up in entries(home), which the test expects to be
    // empty.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("GESTIONE_CARTELLA"), home);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    p.start(QStringLiteral(GESTIONE_BINARY), args);
    p.waitForFinished(60000);
    // A crash or a kill reports -1, which can never match an expected code of 0 or 2.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}

#ifdef GESTIONE_MANUAL_PAGE
// The options a text names: --long and -x, with the manual page's \- read as -.
QSet<QString> optionsNamedIn(QString text)
{
    // Manual pages write a hyphen as \-, so the text is unescaped first; for example \-\-cartella
    // becomes --cartella before matching.
    text.replace(QLatin1String("\\-"), QLatin1String("-"));
    QSet<QString> names;
    // The lookbehind rejects a dash that follows a word character or another dash. This stops
    // --crea-archivio from also yielding -archivio, and only lower-case names match, so <CARTELLA>
    // is never taken as an option.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[a-z][a-z-]*)"));
    for (const QRegularExpressionMatch &m : option.globalMatch(text))
        names.insert(m.captured(1));
    return names;
}

QSet<QString> variablesNamedIn(const QString &text)
{
    QSet<QString> names;
    // Only capital letters may follow the prefix, so GESTIONE_PASSWORD matches whole while a
    // following underscore or lower-case letter ends the match.
    static const QRegularExpression variable(QStringLiteral("GESTIONE_[A-Z]+"));
    for (const QRegularExpressionMatch &m : variable.globalMatch(text))
        names.insert(m.captured(0));
    return names;
}

// The text of one section (.SH NAME) of a manual page.
QString manualSection(const QString &page, const QString &name)
{
    // The heading must be a complete line. Searching ".SH OPZIONI\n" therefore does not match a
    // heading that merely begins with OPZIONI.
    const qsizetype start = page.indexOf(QStringLiteral(".SH ") + name + QLatin1Char('\n'));
    if (start < 0)
        return QString();
    // The search begins one character past the start so the section's own heading is skipped. If
    // no later heading exists, mid with -1 takes everything up to the end of the page.
    const qsizetype end = page.indexOf(QStringLiteral("\n.SH "), start + 1);
    return page.mid(start, end < 0 ? -1 : end - start);
}
#endif

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void createThenExport()
    {
        QTemporaryDir dir;
        // In an empty folder, creating succeeds with exit code 0 and writes Gestione.xls.
        Run r = gestione({"--cartella", dir.path(), "--crea-archivio"});
        QCOMPARE(r.code, 0);
        const QString path = dir.filePath(QStringLiteral("Gestione.xls"));
        QVERIFY(QFileInfo::exists(path));
        const QByteArray bytes = fileBytes(path);

        // A second create must fail with code 1 and leave the existing workbook byte for byte
        // unchanged.
        r = gestione({"--cartella", dir.path(), "--crea-archivio"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("esiste già")), qPrintable(r.err));
        QCOMPARE(fileBytes(path), bytes);

        // The new workbook's Foglio1 is empty, so its export succeeds with no output.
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
        // Only the environment names the folder here. The variable is unset right after the run so
        // later runs in this process do not inherit it.
        setEnvironmentText("GESTIONE_CARTELLA", dir.path());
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
        // A value that contains a comma is wrapped in double quotes.
        QVERIFY(rows[1].endsWith(",\"25,00\""));
        QVERIFY(rows[2].contains("Città di Castello"));
        // Every row except the last, which is empty after the final newline, has at least 15
        // commas. A quoted comma counts too, so this is a lower bound on the number of fields.
        for (const QByteArray &row : rows.mid(0, rows.size() - 1))
            QCOMPARE(row.count(',') >= 15, true);
    }

    // The CSV goes out a chunk at a time. A write that fails, at the first chunk or after some, is
    // said with its cause, and what went out before it is the start of the CSV.
    void aFailedWriteSaysSo_data()
    {
        QTest::addColumn<QString>("output");   // where the standard output goes; empty: a file
        QTest::addColumn<qint64>("sizeLimit"); // the largest file the program may write, 0 for none
        QTest::addColumn<QString>("cause");
        // Every write to /dev/full fails as on a full disk, so the first chunk already fails.
        QTest::newRow("a full disk") << "/dev/full" << qint64(0) << "il disco è pieno";
        // Writes succeed until the file reaches 200000 bytes; the next one fails, after several
        // chunks have gone out.
        QTest::newRow("a file limit past the first chunks")
            << "" << qint64(200000) << "il file è troppo grande";
    }

    void aFailedWriteSaysSo()
    {
#ifndef Q_OS_UNIX
        QSKIP("/dev/full and a file-size limit stand for the full disk, and only POSIX has them");
#else
        QFETCH(QString, output);
        QFETCH(qint64, sizeLimit);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("molti.xls")),
                            dir.filePath(QStringLiteral("Gestione.xls"))));
        const QStringList args{"--cartella", dir.path(), "--esporta", "Anagrafe"};
        // An unrestricted run gives the whole CSV to compare against. It must be more than twice
        // the limit so the limit falls well inside the output; for /dev/full, with limit 0, the
        // check only requires some output.
        const Run whole = gestione(args);
        QCOMPARE(whole.code, 0);
        QVERIFY(whole.out.size() > 2 * sizeLimit);

        const QString file = output.isEmpty() ? dir.filePath(QStringLiteral("soci.csv")) : output;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("GESTIONE_CARTELLA"));
        // The password is removed too, so this run sees the same settings as the unrestricted run
        // above.
        env.remove(QStringLiteral("GESTIONE_PASSWORD"));
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(file);
        // The lambda copies sizeLimit because it runs in the child process.
        p.setChildProcessModifier([sizeLimit] {
            if (sizeLimit > 0) {
                // The soft and hard limits are set to the same value, so the child cannot raise
                // its own limit.
                const rlimit limit{rlim_t(sizeLimit), rlim_t(sizeLimit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the program
            }
        });
        p.start(QStringLiteral(GESTIONE_BINARY), args);
        QVERIFY(p.waitForFinished(60000));
        // Because SIGXFSZ is ignored in the child, the program exits normally instead of being
        // killed by the signal.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(
            QString::fromUtf8(p.readAllStandardError()),
            QStringLiteral("Impossibile scrivere il foglio \"Anagrafe\" sullo standard output: %1. Il CSV "
                           "è rimasto incompleto.\n")
                .arg(cause));
        // When the output is a file, exactly the first sizeLimit bytes of the whole CSV were
        // written: nothing before the failure is lost or added.
        if (output.isEmpty())
            QCOMPARE(fileBytes(file), whole.out.left(sizeLimit));
#endif
    }

    void conventionsWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("said"); // on stdout for 0, on stderr otherwise

        // The build supplies GESTIONE_VERSION, and the expected line is "Gestione <version>"
        // followed by a newline.
        const QString version = QStringLiteral("Gestione " GESTIONE_VERSION "\n");
        const QStringList usage{"Utilizzo: gestione [opzioni]",
                                "Opzioni:",
                                "--esporta <FOGLIO>",
                                "--cartella <CARTELLA>",
                                "GESTIONE_PASSWORD",
                                "GESTIONE_CARTELLA",
                                "GESTIONE_SITO"};
        QTest::newRow("--help") << QStringList{"--help"} << 0 << usage;
        // -h takes precedence over a verb: help is printed, the exit code is 0, and the home check
        // below proves nothing was created.
        QTest::newRow("-h with a verb") << QStringList{"--crea-archivio", "-h"} << 0 << usage;
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringList{version};
        QTest::newRow("-v") << QStringList{"-v"} << 0 << QStringList{version};
        QTest::newRow("unknown option")
            << QStringList{"--esportaa", "Anagrafe"} << 2 << QStringList{"Opzione sconosciuta 'esportaa'."};
        QTest::newRow("--esporta without a sheet")
            << QStringList{"--esporta"} << 2 << QStringList{"Valore mancante dopo '--esporta'."};
        QTest::newRow("--esporta followed by an option") << QStringList{"--esporta", "--crea-archivio"} << 2
                                                         << QStringList{"Valore mancante dopo '--esporta'."};
        QTest::newRow("--cartella without a value")
            << QStringList{"--cartella"} << 2 << QStringList{"Valore mancante dopo '--cartella'."};
        QTest::newRow("--cartella= empty") << QStringList{"--cartella=", "--crea-archivio"} << 2
                                           << QStringList{"Valore mancante dopo '--cartella'."};
        // Would otherwise create a workbook in a folder named "--crea-archivio".
        QTest::newRow("--cartella followed by a verb") << QStringList{"--cartella", "--crea-archivio"} << 2
                                                       << QStringList{"Valore mancante dopo '--cartella'."};
        QTest::newRow("a word with no option")
            << QStringList{"Anagrafe"} << 2 << QStringList{"Argomento non previsto: Anagrafe"};
        QTest::newRow("both verbs") << QStringList{"--crea-archivio", "--esporta", "Anagrafe"} << 2
                                    << QStringList{
                                           "--crea-archivio e --esporta non si possono usare insieme."};
    }

    void conventionsWithoutDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QStringList, said);
        QTemporaryDir home;
        const Run r = gestioneWithoutDisplay(args, home.path());
        QCOMPARE(r.code, code);
        const QString out = QString::fromUtf8(r.out);
        for (const QString &text : said)
            QVERIFY2((code == 0 ? out : r.err).contains(text), qPrintable(out + r.err));
        if (code == 0) {
            QCOMPARE(r.err, QString()); // nothing from Qt about a display or anything else
        } else {
            QCOMPARE(out, QString());
            // Our two lines and nothing else: the mistake, then where the usage is.
            const QStringList lines = r.err.split(QLatin1Char('\n'));
            // Splitting "a\nb\n" gives three parts, the last one empty, so standard error holds
            // exactly two lines each ending in a newline.
            QCOMPARE(lines.size(), 3);
            QVERIFY(lines[0].startsWith(QLatin1String("gestione: ")));
            QCOMPARE(lines[1], QStringLiteral("Per l'elenco delle opzioni: gestione --help"));
        }
        // No file or folder may be left in the folder that served as home, default folder and
        // working folder.
        QCOMPARE(entries(home.path()), QStringList());
    }

    void manualPageNamesWhatHelpNames()
    {
#ifndef GESTIONE_MANUAL_PAGE
        QSKIP("the manual page is the Debian package's");
#else
        QTemporaryDir home;
        const Run r = gestioneWithoutDisplay({"--help"}, home.path());
        QCOMPARE(r.code, 0);
        const QString help = QString::fromUtf8(r.out);
        const QString page = QString::fromUtf8(fileBytes(QStringLiteral(GESTIONE_MANUAL_PAGE)));
        const QString options = manualSection(page, QStringLiteral("OPZIONI"));
        const QString environment = manualSection(page, QStringLiteral("AMBIENTE"));
        QVERIFY(!options.isEmpty() && !environment.isEmpty());
        // Equal sets mean neither the help nor the manual's options section names an option the
        // other lacks.
        QCOMPARE(optionsNamedIn(options), optionsNamedIn(help));
        QCOMPARE(variablesNamedIn(environment), variablesNamedIn(help));
        // The synopsis shows every option too.
        QCOMPARE(optionsNamedIn(manualSection(page, QStringLiteral("SINTASSI"))), optionsNamedIn(help));
        // This guards against both sets being empty, which would make the comparisons above pass
        // vacuously.
        QVERIFY(optionsNamedIn(help).contains(QStringLiteral("--crea-archivio")));
#endif
    }

    void failuresSayWhyInItalian_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("message");
        // An empty copy name leaves the folder without any workbook.
        QTest::newRow("no workbook") << QStringList{"--esporta", "Anagrafe"} << ""
                                     << "non è stato trovato";
        QTest::newRow("no such sheet") << QStringList{"--esporta", "Magazzino"} << "completo.xls"
                                       << "non esiste";
        QTest::newRow("not a workbook") << QStringList{"--esporta", "Anagrafe"} << "README.md"
                                        << "non è una cartella di lavoro";
        // This fixture's protection scheme is one the program refuses, reporting it as
        // unsupported.
        QTest::newRow("XOR protection")
            << QStringList{"--esporta", "Anagrafe"} << "msoffcrypto_xor_password_123456789012345.xls"
            << "protezione non supportata";
        // A minimized fuzzing case whose compound file must be reported as damaged or incomplete.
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
        // Together with the check below: each expected message has no newline, so standard error
        // must be exactly one line with a trailing newline and no "**".
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // our words alone: no library's log line before or after them
        QVERIFY2(!r.err.contains(QLatin1String("**")) && r.err.endsWith(u'\n')
                     && r.err.count(u'\n') == QStringView(message).count(u'\n') + 1,
                 qPrintable(r.err));
        // A failure writes nothing to standard output.
        QCOMPARE(r.out, QByteArray());
    }

    // Settings that cannot be used are said with their cause, and nothing is created.
    void settingsSayTheirCause_data()
    {
        // A four-byte UTF-8 character, which the rows below count as 2 units.
        const QByteArray emoji("\xF0\x9F\x98\x80");
        QTest::addColumn<QString>("folder"); // inside the temporary folder
        QTest::addColumn<bool>("folderIsAFile");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("message"); // %1 the folder
        QTest::newRow("--cartella names a file")
            << "dati" << true << QByteArray()
            << "Impossibile usare la cartella %1: è un file, non una cartella.";
        // Sixteen one-byte characters, one more than the 15 allowed.
        QTest::newRow("16 letters")
            << "dati" << false << QByteArray("1234567890123456")
            << "La password indicata in GESTIONE_PASSWORD non si può usare: è troppo lunga (16 caratteri, al "
               "massimo 15";
        // Eight of the four-byte characters count as 8 × 2 = 16 units, although they are only
        // eight characters.
        QTest::newRow("8 emoji, 16 units")
            << "dati" << false << emoji.repeated(8)
            << "è troppo lunga (16 caratteri, al massimo 15, contati come li contano Excel e LibreOffice: le "
               "emoji e alcuni simboli rari valgono 2 caratteri ciascuno)";
#ifndef Q_OS_WIN
        // Windows hands the environment over as text: no odd bytes there.
        QTest::newRow("Latin-1 Città") << "dati" << false << QByteArray("Citt\xE0")
                                       << "GESTIONE_PASSWORD non si può usare: non è un testo valido";
#endif
    }

    void settingsSayTheirCause()
    {
        QFETCH(QString, folder);
        QFETCH(bool, folderIsAFile);
        QFETCH(QByteArray, password);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(folder);
        // Opening a QFile for writing creates an empty file at the path; it is closed when f goes
        // out of scope.
        if (folderIsAFile) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Both verbs must reject the setting, each with code 1.
        for (const QStringList &verb :
             {QStringList{"--crea-archivio"}, QStringList{"--esporta", "Anagrafe"}}) {
            const Run r = gestione(QStringList{"--cartella", path} + verb, password);
            QCOMPARE(r.code, 1);
            // When the message has a %1, it is filled with the path in native separators, as the
            // program prints it.
            QVERIFY2(r.err.contains(message.contains("%1") ? message.arg(QDir::toNativeSeparators(path))
                                                           : message),
                     qPrintable(r.err));
            // The settings error must be reported instead of a missing workbook ("non esiste"), so
            // settings are checked before the workbook is looked for.
            QVERIFY2(!r.err.contains(QStringLiteral("non esiste")), qPrintable(r.err));
        }
        // Nothing is created: the folder ends with only the file the test made, or stays empty.
        QCOMPARE(entries(dir.path()), folderIsAFile ? QStringList{folder} : QStringList());
    }

    // The limit counts as Excel does: 7 emoji are 14 units and make a workbook that opens with them.
    void sevenEmojiMakeAWorkbook()
    {
        // Seven of these characters count as 7 × 2 = 14 units, within the limit of 15.
        const QByteArray password = QByteArray("\xF0\x9F\x98\x80").repeated(7);
        QTemporaryDir dir;
        Run r = gestione({"--cartella", dir.path(), "--crea-archivio"}, password);
        QCOMPARE(r.code, 0);
        r = gestione({"--cartella", dir.path(), "--esporta", "Foglio1"}, password);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Six of the same character make a different password, so the export must fail.
        r = gestione({"--cartella", dir.path(), "--esporta", "Foglio1"},
                     QByteArray("\xF0\x9F\x98\x80").repeated(6));
        QCOMPARE(r.code, 1);
    }

    // With umask 000 the folders made for a new workbook are still not writable by others (the start
    // would warn about them), and the workbook is its owner's only.
    void createdFoldersAreNotOpenToAll()
    {
#ifndef Q_OS_UNIX
        QSKIP("the umask is POSIX's; a Windows folder takes its parent's access rules");
#else
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("ufficio/dati"));
        // umask(0) is set in the child before the program starts, so the folders' modes come from
        // the program alone. Neither ufficio nor dati exists yet, so both levels are created.
        const Run r = gestione({"--cartella", folder, "--crea-archivio"}, QByteArray(), [] { ::umask(0); });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        for (const QString &made : {dir.filePath(QStringLiteral("ufficio")), folder}) {
            const QFile::Permissions p = QFileInfo(made).permissions();
            QVERIFY2(!(p & (QFile::WriteOther | QFile::WriteGroup)), qPrintable(made));
        }
        // These are all the group and other bits; the new workbook must have none of them.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(folder + QStringLiteral("/Gestione.xls")).permissions() & others,
                 QFile::Permissions());
#endif
    }
};

// QTEST_GUILESS_MAIN builds only a QCoreApplication, since these tests just start processes and
// read files.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
