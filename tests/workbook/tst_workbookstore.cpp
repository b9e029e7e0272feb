// The layer the screens call: addresses, sheets, and saves that never leave a broken file.
#include "SheetLayout.h"
#include "TestFiles.h"
#include "WorkbookFile.h"
#include "WorkbookSettings.h"
#include "WorkbookStore.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace gestione;
using xls::ErrorCode;

class TestWorkbookStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

private slots:
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("Gestione.xls"));
        QFile::remove(m_path);
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")), m_path));
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("IV1") << "IV1" << true;
        QTest::newRow("A65536") << "A65536" << true;
        QTest::newRow("lower case") << "iv1" << true;
        QTest::newRow("absolute") << "$B$2" << true;
        QTest::newRow("IW1") << "IW1" << false;
        QTest::newRow("A65537") << "A65537" << false;
        QTest::newRow("A0") << "A0" << false;
        QTest::newRow("no row") << "B" << false;
        QTest::newRow("reversed") << "1A" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("huge") << "A99999999999" << false;
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        WorkbookStore store;
        QVERIFY(store.open(m_path, TestPassword));
        xls::Error e;
        QCOMPARE(store.setText(QStringLiteral("Anagrafe"), address, QStringLiteral("x"), &e), valid);
        QCOMPARE(e.code, valid ? ErrorCode::None : ErrorCode::InvalidAddress);
        QCOMPARE(store.text(QStringLiteral("Anagrafe"), address, &e),
                 valid ? QStringLiteral("x") : QString());
        if (!valid)
            QVERIFY(e.message.contains(address));
    }

    void cellsByRowAndColumnAndSheetLookups()
    {
        WorkbookStore store;
        QVERIFY(store.open(m_path, TestPassword));
        QCOMPARE(store.sheetNames(), (QStringList{"Foglio1", "Anagrafe", "Fatture", "Utilità", "Utente"}));
        QCOMPARE(store.cell(QStringLiteral("Anagrafe"), 2, 8),
                 store.cell(QStringLiteral("Anagrafe"), QStringLiteral("H2")));
        QCOMPARE(store.text(QStringLiteral("Anagrafe"), QStringLiteral("H2")), QStringLiteral("0521234567"));
        QCOMPARE(store.text(QStringLiteral("Anagrafe"), QStringLiteral("Z999")),
                 QString()); // empty reads as ""
        xls::Error e;
        QVERIFY(!store.hasSheet(QStringLiteral("Inesistente")));
        QCOMPARE(store.cell(QStringLiteral("Inesistente"), QStringLiteral("A1"), &e), CellValue());
        QCOMPARE(e.code, ErrorCode::NoSuchSheet);
        QVERIFY(!store.setText(QStringLiteral("Inesistente"), QStringLiteral("A1"), QStringLiteral("x"), &e));
        QVERIFY(!store.setCell(QStringLiteral("Anagrafe"), 0, 1, CellValue::fromNumber(1), &e));
        QCOMPARE(e.code, ErrorCode::InvalidAddress);
        QVERIFY(!store.setColumnsTextFormat(QStringLiteral("Anagrafe"), QStringLiteral("IW"), &e));

        QVERIFY(store.addSheet(QStringLiteral("Note"), &e));
        QCOMPARE(store.sheetNames().last(), QStringLiteral("Note"));
        QVERIFY(!store.addSheet(QStringLiteral("note"), &e));
        QCOMPARE(e.code, ErrorCode::SheetExists);
        QVERIFY(store.selectSheet(QStringLiteral("Note")));
        QCOMPARE(store.activeSheetName(), QStringLiteral("Note"));

        QVERIFY(store.setColumnsTextFormat(QStringLiteral("Note"), QStringLiteral("H:J")));
        QVERIFY(store.isColumnTextFormat(QStringLiteral("Note"), QStringLiteral("I")));
        QVERIFY(!store.isColumnTextFormat(QStringLiteral("Note"), QStringLiteral("K")));
        QVERIFY(store.freezePanesAtRow(QStringLiteral("Note"), 2));
        QCOMPARE(store.frozenRows(QStringLiteral("Note")), 1);
        QCOMPARE(store.lastUsedRow(QStringLiteral("Note")), 0);
        store.close();
        QVERIFY(!store.isOpen());
        QVERIFY(!store.setText(QStringLiteral("Anagrafe"), QStringLiteral("A1"), QStringLiteral("x"), &e));
        QCOMPARE(e.code, ErrorCode::NotOpen);
    }

    void saveWritesBackAndKeepsPermissions()
    {
        WorkbookStore store;
        QVERIFY(store.open(m_path, TestPassword));
        QVERIFY(store.setText(QStringLiteral("Anagrafe"), layout::MemberFaxCell, QStringLiteral("0521 99")));
        xls::Error e;
        QVERIFY2(store.save(&e), qPrintable(e.message));
        // the "User" bits only mirror the owner's for the current user
        QCOMPARE(QFile::permissions(m_path) & ~0x0F00,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"Gestione.xls"}); // no leftovers

        WorkbookStore again;
        QVERIFY(again.open(m_path, TestPassword));
        QCOMPARE(again.text(QStringLiteral("Anagrafe"), QStringLiteral("IV1")), QStringLiteral("0521 99"));
        QCOMPARE(again.text(QStringLiteral("Anagrafe"), QStringLiteral("H2")), QStringLiteral("0521234567"));
    }

    // A save killed between its last two steps leaves "Gestione.xls.XXXXXX"; the next one clears it
    // and nothing else.
    void saveClearsTheLinkOfAKilledSave()
    {
        const QStringList others{"Gestione.xls.AbC123", "Gestione.xls.note", "Gestione.xls.AbC1234"};
        for (const QString &name : others) {
            QFile f(m_dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        WorkbookStore store;
        QVERIFY(store.open(m_path, TestPassword));
        xls::Error e;
        QVERIFY2(store.save(&e), qPrintable(e.message));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(others[0])));
        QVERIFY(QFileInfo::exists(m_dir.filePath(others[1])));
        QVERIFY(QFileInfo::exists(m_dir.filePath(others[2])));
        QFile::remove(m_dir.filePath(others[1]));
        QFile::remove(m_dir.filePath(others[2]));
    }

    void newWorkbookIsPrivateAndNeverOverwritten()
    {
        const QString path = m_dir.filePath(QStringLiteral("nuovo/Gestione.xls"));
        QDir().mkpath(QFileInfo(path).path());
        xls::Error e;
        QVERIFY2(WorkbookFile::create(path, TestPassword, &e), qPrintable(e.message));
        QCOMPARE(QFile::permissions(path) & ~0x0F00, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray first = fileBytes(path);
        QVERIFY(!WorkbookFile::create(path, TestPassword, &e));
        QCOMPARE(e.code, ErrorCode::FileExists);
        QCOMPARE(fileBytes(path), first);
        WorkbookStore store;
        QVERIFY(store.open(path, TestPassword, &e));
        QCOMPARE(store.sheetNames(), QStringList{QStringLiteral("Foglio1")});
    }

    void folderGoneLeavesFileAndWorkbook()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("dati"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Gestione.xls");
        QVERIFY(QFile::copy(m_path, path));
        WorkbookStore store;
        QVERIFY(store.open(path, TestPassword));
        const QByteArray before = fileBytes(path);
        QVERIFY(QDir().rename(folder, folder + QStringLiteral("-via")));
        xls::Error e;
        const bool saved = store.save(&e);
        QVERIFY(QDir().rename(folder + QStringLiteral("-via"), folder));
        QVERIFY(!saved);
        QCOMPARE(e.code, ErrorCode::WriteFailed);
        QVERIFY2(e.message.contains(path), qPrintable(e.message));
        QCOMPARE(fileBytes(path), before);
        QVERIFY(store.save(&e));
    }

    void fullDiskLeavesFileAndWorkbook()
    {
        WorkbookStore store;
        QVERIFY(store.open(m_path, TestPassword));
        const QByteArray before = fileBytes(m_path);
        QVERIFY(store.setText(QStringLiteral("Anagrafe"), QStringLiteral("IV1"), QStringLiteral("dopo")));

        // A file-size limit makes every write past 4 KiB fail, as a full disk does.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        xls::Error e;
        const bool saved = store.save(&e);
        setrlimit(RLIMIT_FSIZE, &old);

        QVERIFY(!saved);
        QCOMPARE(e.code, ErrorCode::WriteFailed);
        // The system's reason in our words, not its English ones.
        QVERIFY2(e.message.endsWith(
                     QStringLiteral(": il file è troppo grande. Il file su disco è rimasto com'era.")),
                 qPrintable(e.message));
        QCOMPARE(fileBytes(m_path), before);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"Gestione.xls"});
        // the workbook in memory is still there and saves once there is room
        QCOMPARE(store.text(QStringLiteral("Anagrafe"), QStringLiteral("IV1")), QStringLiteral("dopo"));
        QVERIFY2(store.save(&e), qPrintable(e.message));
        WorkbookStore again;
        QVERIFY(again.open(m_path, TestPassword));
        QCOMPARE(again.text(QStringLiteral("Anagrafe"), QStringLiteral("IV1")), QStringLiteral("dopo"));
    }

    void backupBeforeEverySave()
    {
        const QString backups = m_dir.filePath(QStringLiteral("Salvataggio"));
        QDir(backups).removeRecursively();
        QVERIFY(QDir().mkpath(backups));
        // older copies, some beyond the 20 kept, and a file of the office's own that is left alone
        for (int i = 0; i < 22; ++i) {
            QFile old(QStringLiteral("%1/Gestione_2020-01-%2_10-00-00.xls")
                          .arg(backups)
                          .arg(i + 1, 2, 10, QLatin1Char('0')));
            QVERIFY(old.open(QIODevice::WriteOnly));
        }
        QFile mine(backups + QStringLiteral("/appunti.txt"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.close();

        WorkbookStore store;
        store.setBackupFolder(backups, 20);
        QVERIFY(store.open(m_path, TestPassword));
        const QByteArray onDisk = fileBytes(m_path);
        QVERIFY(store.setText(QStringLiteral("Anagrafe"), QStringLiteral("IV1"), QStringLiteral("nuovo")));
        xls::Error e;
        QVERIFY2(store.save(&e), qPrintable(e.message));

        QStringList copies
            = QDir(backups).entryList({QStringLiteral("Gestione_*.xls")}, QDir::Files, QDir::Name);
        QCOMPARE(copies.size(), 20);
        QVERIFY(!copies.contains(QStringLiteral("Gestione_2020-01-01_10-00-00.xls")));
        QVERIFY(!copies.contains(QStringLiteral("Gestione_2020-01-03_10-00-00.xls")));
        QVERIFY(copies.contains(QStringLiteral("Gestione_2020-01-04_10-00-00.xls")));
        QVERIFY(QFileInfo::exists(backups + QStringLiteral("/appunti.txt")));
        // the newest copy is the file as it was, still encrypted
        QCOMPARE(fileBytes(backups + QLatin1Char('/') + copies.last()), onDisk);

        // without the folder nothing is written
        QVERIFY(QDir(backups).removeRecursively());
        const QByteArray saved = fileBytes(m_path);
        QVERIFY(store.setText(QStringLiteral("Anagrafe"), QStringLiteral("IV1"), QStringLiteral("ancora")));
        QVERIFY(!store.save(&e));
        QCOMPARE(e.code, ErrorCode::BackupFailed);
        QVERIFY2(e.message.contains(QStringLiteral("copia di sicurezza")), qPrintable(e.message));
        QCOMPARE(fileBytes(m_path), saved);
    }

    void passwordAndFolderSettings()
    {
        qunsetenv("GESTIONE_PASSWORD");
        QCOMPARE(workbookPassword(), TestPassword);
        qputenv("GESTIONE_PASSWORD", QStringLiteral("Città€").toUtf8());
        QCOMPARE(workbookPassword(), QStringLiteral("Città€"));
        qunsetenv("GESTIONE_PASSWORD");
        QVERIFY(isValidWorkbookPassword(QStringLiteral("123456789012345")));
        QVERIFY(!isValidWorkbookPassword(QStringLiteral("1234567890123456")));
        QVERIFY(!isValidWorkbookPassword(QString()));

        qputenv("GESTIONE_CARTELLA", "/tmp/da-ambiente");
        QCOMPARE(applicationFolder({"gestione", "--cartella", "/tmp/da-riga"}),
                 QStringLiteral("/tmp/da-riga"));
        QCOMPARE(applicationFolder({"gestione"}), QStringLiteral("/tmp/da-ambiente"));
        qunsetenv("GESTIONE_CARTELLA");
        QCOMPARE(applicationFolder({"gestione"}), QCoreApplication::applicationDirPath());
        QCOMPARE(workbookPath(QStringLiteral("/a")), QStringLiteral("/a/Gestione.xls"));
        QCOMPARE(backupFolderPath(QStringLiteral("/a")), QStringLiteral("/a/Salvataggio"));
    }
};

QTEST_GUILESS_MAIN(TestWorkbookStore)
#include "tst_workbookstore.moc"
