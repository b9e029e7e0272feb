// The first start of an installed program: its folder by the desktop's conventions, and the offer
// of a new workbook where there is none yet.
#include "DesktopFolder.h"
#include "StartupFixture.h"
#include "StartupSession.h"
#include "WorkbookSettings.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace gestione;
using Outcome = StartupSession::Outcome;

class TestDesktopStart : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
        QDir().mkpath(m_home.path() + QStringLiteral("/.config"));
        QFile dirs(m_home.path() + QStringLiteral("/.config/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\n");
        dirs.close();
        qunsetenv("GESTIONE_CARTELLA");
        qunsetenv("GESTIONE_PASSWORD");
    }

    void folderByLayout_data()
    {
        QTest::addColumn<QString>("executableFolder");
        QTest::addColumn<bool>("installed");
        QTest::newRow("/usr/bin") << "/usr/bin" << true;
        QTest::newRow("/usr/local/bin") << "/usr/local/bin" << true;
        QTest::newRow("a package unpacked elsewhere") << "/tmp/radice/usr/bin" << true;
        QTest::newRow("build tree") << "/home/mario/gestione/build/src" << false;
        QTest::newRow("a folder named like bin") << "/opt/binari" << false;
    }

    void folderByLayout()
    {
        QFETCH(QString, executableFolder);
        QFETCH(bool, installed);
        const QString user = m_home.path() + QStringLiteral("/Documenti/Gestione");
        QCOMPARE(DesktopFolder::defaultFolder(executableFolder), installed ? user : executableFolder);
        if (installed)
            QVERIFY(QFileInfo(user).isDir());
    }

    void commandLineAndEnvironmentKeepPriority()
    {
        QCOMPARE(applicationFolder(QStringLiteral("/tmp/scelta")), QStringLiteral("/tmp/scelta"));
        qputenv("GESTIONE_CARTELLA", "/tmp/da-ambiente");
        QCOMPARE(applicationFolder(), QStringLiteral("/tmp/da-ambiente"));
        qunsetenv("GESTIONE_CARTELLA");
    }

    void newWorkbookOffer_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Sì: created and opened") << true;
        QTest::newRow("No: the not-found message ends it") << false;
    }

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
            QVERIFY(session.orderlyStop());
            const auto book = loadFile(workbookPath(dir.path()));
            QVERIFY(book);
            QVERIFY(book->sheetIndex(QStringLiteral("Anagrafe")) >= 0);
        } else {
            QCOMPARE(outcome, Outcome::NotFound);
            QCOMPARE(dialogs.messages.size(), size_t(1));
            QVERIFY(dialogs.messages[0].text.startsWith(QStringLiteral("Impossibile eseguire il programma")));
            QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("Salvataggio")});
        }
    }

    void failedCreationIsTold()
    {
        QTemporaryDir dir;
        // A password setting no workbook can be written with makes the creation fail.
        qputenv("GESTIONE_PASSWORD", QByteArray(16, 'x'));
        RecordingDialogs dialogs;
        dialogs.answer = true;
        StartupSession session(&dialogs);
        const Outcome outcome = session.load(dir.path());
        qunsetenv("GESTIONE_PASSWORD");
        QCOMPARE(outcome, Outcome::NotFound);
        QCOMPARE(dialogs.messages.size(), size_t(2));
        QVERIFY(dialogs.messages[0].text.contains(QStringLiteral("Impossibile creare l'archivio")));
        QVERIFY(!QFileInfo::exists(workbookPath(dir.path())));
    }
};

QTEST_GUILESS_MAIN(TestDesktopStart)
#include "tst_desktopstart.moc"
