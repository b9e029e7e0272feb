// Where the data live and the settings: the folder by the command line, the environment or the
// desktop's conventions, the password setting, and the offer of a new workbook where there is none yet.
#include "DesktopFolder.h"
#include "RecordingDialogs.h"
#include "StartupSession.h"
#include "TestEnvironment.h"
#include "TestWorkbooks.h"
#include "WorkbookSettings.h"
#include "WorkbookStore.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace gestione;
using Outcome = StartupSession::Outcome;

namespace {

#ifdef Q_OS_WIN
// Where every Windows program keeps its user's data: the Documents known folder, whatever HOME says.
QString documentsGestione()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Gestione");
}
#endif

} // namespace

// Each test runs with HOME and XDG_CONFIG_HOME pointed into m_home, a temporary directory that
// lives for the whole test case, so looking up the user's folders never reaches the real account's
// files.
class TestDesktopStart : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
#ifdef Q_OS_WIN
    // Read when the object is built, before any test can create the folder, so cleanupTestCase
    // removes the Documents Gestione folder only when these tests made it.
    bool m_hadDocumentsGestione = QFileInfo::exists(documentsGestione());
#endif

private slots:
    // Every later expectation rests on this setup: HOME is the temporary home, and user-dirs.dirs
    // names Documenti as the documents folder, so on Unix the user's folder is
    // <home>/Documenti/Gestione. Both GESTIONE_ variables are cleared so that no value from the
    // shell reaches the precedence or password rows.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
        QDir().mkpath(m_home.path() + QStringLiteral("/.config"));
        QFile dirs(m_home.path() + QStringLiteral("/.config/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        // $HOME is written literally and left for the reader of user-dirs.dirs to expand, so the
        // documents folder follows whatever HOME holds at lookup time.
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\n");
        dirs.close();
        qunsetenv("GESTIONE_CARTELLA");
        qunsetenv("GESTIONE_PASSWORD");
    }

    void cleanupTestCase()
    {
#ifdef Q_OS_WIN
        // rmdir removes only an empty directory, so a Gestione folder that holds files is left in
        // place.
        if (!m_hadDocumentsGestione)
            QDir().rmdir(documentsGestione());
#endif
    }

    // installed true expects the user's documents Gestione folder as the default. False expects
    // the executable's own folder. Every Windows row is true. On Unix, /opt/binari shows that a
    // name that merely begins with "bin" is not taken for an installed layout.
    void folderByLayout_data()
    {
        QTest::addColumn<QString>("executableFolder");
        QTest::addColumn<bool>("installed");
#ifdef Q_OS_WIN
        // Program Files is not the user's to write: the documents, wherever the program is.
        QTest::newRow("Program Files") << "C:/Program Files/Gestione" << true;
        QTest::newRow("build tree") << "C:/Users/mario/gestione/build/bin" << true;
        QTest::newRow("a folder named like bin") << "D:/programmi/binari" << true;
#else
        QTest::newRow("/usr/bin") << "/usr/bin" << true;
        QTest::newRow("/usr/local/bin") << "/usr/local/bin" << true;
        QTest::newRow("a package unpacked elsewhere") << "/tmp/radice/usr/bin" << true;
        QTest::newRow("build tree") << "/home/mario/gestione/build/src" << false;
        QTest::newRow("a folder named like bin") << "/opt/binari" << false;
#endif
    }

    // For an installed layout, the call must also create the user folder as a directory and report
    // no error.
    void folderByLayout()
    {
        QFETCH(QString, executableFolder);
        QFETCH(bool, installed);
#ifdef Q_OS_WIN
        const QString user = documentsGestione();
        // The Windows folder must come from the known folder and not from the temporary HOME set
        // in initTestCase.
        QVERIFY(!user.startsWith(m_home.path()));
#else
        const QString user = m_home.path() + QStringLiteral("/Documenti/Gestione");
#endif
        Error e;
        QCOMPARE(DesktopFolder::defaultFolder(executableFolder, &e), installed ? user : executableFolder);
        QCOMPARE(e.code, ErrorCode::None);
        if (installed)
            QVERIFY(QFileInfo(user).isDir());
    }

    // Without a usable HOME, Qt would take "/" for it: the installed program says so and makes nothing.
    // Windows names the user's folders itself, and HOME, seldom set there, plays no part.
    void noHomeIsSaidAndNothingIsMade_data()
    {
        QTest::addColumn<QByteArray>("home");
        QTest::newRow("HOME not set") << QByteArray();
        QTest::newRow("HOME empty") << QByteArray("");
        QTest::newRow("HOME relative") << QByteArray("casa");
    }

    // The entries of / are taken first, and the current directory becomes an empty temporary one.
    // A folder made under an empty, unset or relative HOME would then show up either at the root
    // or in cwd.
    void noHomeIsSaidAndNothingIsMade()
    {
        QFETCH(QByteArray, home);
        const QStringList atRoot = entries(QStringLiteral("/"));
        QTemporaryDir cwd;
        const QString wasIn = QDir::currentPath();
        QDir::setCurrent(cwd.path()); // where a relative HOME would land
        // A null QByteArray unsets HOME, while the empty-but-not-null row sets it to "". These are
        // two distinct cases for the code under test.
        if (home.isNull())
            qunsetenv("HOME");
        else
            qputenv("HOME", home);
        Error e;
        const QString folder = DesktopFolder::defaultFolder(QStringLiteral("/usr/bin"), &e);
        // HOME and the working directory are restored before any check. A failing QCOMPARE returns
        // from the slot and would otherwise leave them changed for the tests that follow.
        qputenv("HOME", m_home.path().toLocal8Bit());
        QDir::setCurrent(wasIn);
        // Nothing may be created where a relative HOME would resolve.
        QCOMPARE(entries(cwd.path()), QStringList());
#ifdef Q_OS_WIN
        QCOMPARE(folder, documentsGestione());
        QCOMPARE(e.code, ErrorCode::None);
        // The root snapshot is only compared on Unix.
        Q_UNUSED(atRoot);
#else
        QCOMPARE(folder, QString());
        QCOMPARE(e.code, ErrorCode::NoHomeFolder);
        QVERIFY2(e.message.contains(QStringLiteral("la variabile d'ambiente HOME non è impostata")),
                 qPrintable(e.message));
        QVERIFY2(e.message.contains(QStringLiteral("--cartella")), qPrintable(e.message));
        QCOMPARE(entries(QStringLiteral("/")), atRoot);
        // a build tree needs no home
        qunsetenv("HOME");
        // /opt/binari is a non-installed layout (see folderByLayout_data), so the executable
        // folder comes back even with HOME unset.
        QCOMPARE(DesktopFolder::defaultFolder(QStringLiteral("/opt/binari"), &e),
                 QStringLiteral("/opt/binari"));
        qputenv("HOME", m_home.path().toLocal8Bit());
#endif
    }

    // --cartella, else GESTIONE_CARTELLA, else the folder by layout (a build tree here, the documents
    // on Windows). Names inside the temporary home, absolute on every system.
    void folderPrecedence_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("folder"); // empty: the default
        QTest::newRow("--cartella over GESTIONE_CARTELLA") << "da-riga"
                                                           << "da-ambiente"
                                                           << "da-riga";
        QTest::newRow("--cartella alone") << "scelta" << QString() << "scelta";
        QTest::newRow("GESTIONE_CARTELLA") << QString() << "da-ambiente"
                                           << "da-ambiente";
        // Letters no ANSI code page of Western Europe has: the setting is read as text.
        QTest::newRow("GESTIONE_CARTELLA, Città and Łódź") << QString() << "Città/Łódź"
                                                           << "Città/Łódź";
        // An empty expected folder means the comparison below uses the platform default.
        QTest::newRow("neither") << QString() << QString() << QString();
    }

    void folderPrecedence()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, setting);
        QFETCH(QString, folder);
        const QString home = m_home.path() + QLatin1Char('/');
        // An empty setting leaves GESTIONE_CARTELLA unset, as initTestCase left it, rather than
        // set to an empty value.
        if (!setting.isEmpty())
            setEnvironmentText("GESTIONE_CARTELLA", home + setting);
        // An empty chosen stays empty, which stands for no --cartella. Otherwise it becomes
        // absolute under the temporary home, e.g. "scelta" becomes <home>/scelta.
        const QString got = applicationFolder(chosen.isEmpty() ? chosen : home + chosen);
        // Unset before the checks so that a failure does not carry the setting into the next row.
        qunsetenv("GESTIONE_CARTELLA");
#ifdef Q_OS_WIN
        const QString byDefault = documentsGestione();
#else
        // On Unix the test binary runs from a build tree, so the default is the binary's own
        // folder.
        const QString byDefault = QCoreApplication::applicationDirPath();
#endif
        QCOMPARE(got, folder.isEmpty() ? byDefault : home + folder);
        // Both helpers append a fixed name to the folder: /a gives /a/Gestione.xls and
        // /a/Salvataggio.
        QCOMPARE(workbookPath(QStringLiteral("/a")), QStringLiteral("/a/Gestione.xls"));
        QCOMPARE(backupFolderPath(QStringLiteral("/a")), QStringLiteral("/a/Salvataggio"));
    }

    // The setting as the workbook layer will count it, and refused as text when it is not UTF-8.
    void passwordSetting_data()
    {
        // One emoji character: four bytes in UTF-8 and two UTF-16 units. With n of them, the
        // length check counts 2n.
        const QByteArray emoji("\xF0\x9F\x98\x80");
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("refusal");
        // When the setting is absent, TestPassword is expected and no error is raised.
        QTest::newRow("not set") << QByteArray() << TestPassword << QString();
        QTest::newRow("accents and euro")
            << QStringLiteral("Città€").toUtf8() << QStringLiteral("Città€") << QString();
        // 15 units is the most accepted. Each refused row expects an empty password together with
        // the refusal text.
        QTest::newRow("15 letters") << QByteArray("123456789012345") << QStringLiteral("123456789012345")
                                    << QString();
        QTest::newRow("16 letters") << QByteArray("1234567890123456") << QString()
                                    << "è troppo lunga (16 caratteri, al massimo 15";
        QTest::newRow("7 emoji") << emoji.repeated(7) << QString::fromUtf8(emoji.repeated(7)) << QString();
        // Only 8 characters, but 16 UTF-16 units, which exceeds 15: the limit is counted in units,
        // not characters.
        QTest::newRow("8 emoji: 8 characters, 16 units")
            << emoji.repeated(8) << QString()
            << "è troppo lunga (16 caratteri, al massimo 15, contati come li contano Excel "
               "e LibreOffice: le emoji";
        QTest::newRow("Łódź, outside the ANSI code page")
            << QStringLiteral("Łódź").toUtf8() << QStringLiteral("Łódź") << QString();
#ifndef Q_OS_WIN
        // Windows hands the environment over as text: no odd bytes there.
        QTest::newRow("Latin-1 Città") << QByteArray("Citt\xE0") << QString()
                                       << "non è un testo valido (contiene byte che non sono UTF-8";
#endif
    }

    // The refusal column is matched as the tail of a fixed prefix naming GESTIONE_PASSWORD, so
    // only the reason varies per row.
    void passwordSetting()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QString, password);
        QFETCH(QString, refusal);
        // QByteArray() is empty, so the "not set" row unsets the variable.
        if (setting.isEmpty())
            qunsetenv("GESTIONE_PASSWORD");
#ifdef Q_OS_WIN
        else
            setEnvironmentText("GESTIONE_PASSWORD", QString::fromUtf8(setting));
#else
        else
            qputenv("GESTIONE_PASSWORD", setting);
#endif
        Error e;
        const QString got = workbookPassword(&e);
        qunsetenv("GESTIONE_PASSWORD");
        QCOMPARE(got, password);
        if (refusal.isEmpty()) {
            QCOMPARE(e.code, ErrorCode::None);
            // Every accepted password must also pass the workbook layer's own check, which keeps
            // the two length counts in agreement.
            QVERIFY(WorkbookStore::isValidPassword(got));
        } else {
            QCOMPARE(e.code, ErrorCode::PasswordSettingInvalid);
            QVERIFY2(
                e.message.startsWith(
                    QStringLiteral("La password indicata in GESTIONE_PASSWORD non si può usare: ") + refusal),
                qPrintable(e.message));
        }
    }

    void newWorkbookOffer_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Sì: created and opened") << true;
        QTest::newRow("No: the not-found message ends it") << false;
    }

    // An empty temporary folder has no workbook, so load asks exactly one question, and that
    // question names the folder with native separators.
    void newWorkbookOffer()
    {
        QFETCH(bool, yes);
        QTemporaryDir dir;
        RecordingDialogs dialogs;
        dialogs.answer = yes;
        StartupSession session(&dialogs);
        const Outcome outcome = session.load(dir.path());
        QCOMPARE(dialogs.questions.size(), 1);
        QVERIFY2(dialogs.questions[0].contains(QDir::toNativeSeparators(dir.path())),
                 qPrintable(dialogs.questions[0]));
        if (yes) {
            QCOMPARE(outcome, Outcome::Ready);
            QCOMPARE(dialogs.messages.size(), size_t(0));
            // orderlyStop must write the new workbook. It is then read back and must contain an
            // Anagrafe sheet.
            QVERIFY(session.orderlyStop());
            const auto book = loadFile(workbookPath(dir.path()));
            QVERIFY(book);
            QVERIFY(book->sheetIndex(QStringLiteral("Anagrafe")) >= 0);
        } else {
            QCOMPARE(outcome, Outcome::NotFound);
            QCOMPARE(dialogs.messages.size(), size_t(1));
            QVERIFY(dialogs.messages[0].text.startsWith(QStringLiteral("Impossibile eseguire il programma")));
            // When the offer is refused, only the backup folder remains in the folder, and no
            // workbook is created.
            QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("Salvataggio")});
        }
    }

    // The workbook creation runs under a file-size limit of zero, and the start must report the
    // failure instead of half-writing a file.
    void failedCreationIsTold()
    {
#ifndef Q_OS_UNIX
        QSKIP("a file-size limit stands for the full disk, and only POSIX has one");
#else
        QTemporaryDir dir;
        // A file-size limit makes the creation fail as a full disk does.
        std::signal(SIGXFSZ, SIG_IGN);
        // The old limits are kept so they can be put back right after load, before any check can
        // return early.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit none = old;
        none.rlim_cur = 0;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &none), 0);
        RecordingDialogs dialogs;
        dialogs.answer = true;
        StartupSession session(&dialogs);
        const Outcome outcome = session.load(dir.path());
        setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(outcome, Outcome::NotFound);
        // The first message is the creation failure. The second is not inspected here.
        QCOMPARE(dialogs.messages.size(), size_t(2));
        QVERIFY2(dialogs.messages[0].text.contains(QStringLiteral("Impossibile creare l'archivio")),
                 qPrintable(dialogs.messages[0].text));
        QVERIFY2(dialogs.messages[0].text.contains(QStringLiteral("il file è troppo grande")),
                 qPrintable(dialogs.messages[0].text));
        // A failed creation must not leave a partial workbook behind.
        QVERIFY(!QFileInfo::exists(workbookPath(dir.path())));
#endif
    }
};

QTEST_GUILESS_MAIN(TestDesktopStart)
#include "tst_desktopstart.moc"
