#include "Files.h"
#include "OpenFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace gestione::platform;

Q_DECLARE_METATYPE(gestione::platform::FileKind)
Q_DECLARE_METATYPE(gestione::platform::OpenFile::Status)

class tst_PlatformFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString at(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile file(at("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("abc");
        file.close();
        QVERIFY(QFile::link(at("file"), at("link")));
        QVERIFY(QFile::link(at("none"), at("dangling")));
        QVERIFY(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600) == 0);
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("found");
        QTest::addColumn<FileKind>("kind");
        QTest::newRow("file") << "file" << false << true << FileKind::Regular;
        QTest::newRow("folder") << "." << false << true << FileKind::Folder;
        QTest::newRow("link itself") << "link" << false << true << FileKind::Link;
        QTest::newRow("link followed") << "link" << true << true << FileKind::Regular;
        QTest::newRow("fifo") << "fifo" << true << true << FileKind::Fifo;
        QTest::newRow("dangling link itself") << "dangling" << false << true << FileKind::Link;
        QTest::newRow("dangling link followed") << "dangling" << true << false << FileKind::Other;
        QTest::newRow("missing") << "none" << false << false << FileKind::Other;
    }

    void kinds()
    {
        QFETCH(QString, name);
        QFETCH(bool, follow);
        QFETCH(bool, found);
        QFETCH(FileKind, kind);
        FileStatus status;
        int error = 0;
        QCOMPARE(statusOf(at(name), follow, &status, &error), found);
        if (found) {
            QCOMPARE(status.kind, kind);
            QVERIFY(status.ownedByUs);
        } else {
            QVERIFY(isMissingError(error));
        }
    }

    void identityFollowsTheFileNotTheName()
    {
        QVERIFY(QFile::copy(at("file"), at("copy")));
        FileStatus file, viaLink, copy;
        int error = 0;
        QVERIFY(statusOf(at("file"), true, &file, &error));
        QVERIFY(statusOf(at("link"), true, &viaLink, &error));
        QVERIFY(statusOf(at("copy"), true, &copy, &error));
        QCOMPARE(file.size, qint64(3));
        QCOMPARE(viaLink.inode, file.inode);
        QCOMPARE(viaLink.device, file.device);
        QVERIFY(copy.inode != file.inode);
        // A hard link is a second name of the same file.
        QCOMPARE(file.nameCount, 1);
        QVERIFY(::link(QFile::encodeName(at("file")).constData(), QFile::encodeName(at("hard")).constData())
                == 0);
        QVERIFY(statusOf(at("file"), true, &file, &error));
        QCOMPARE(file.nameCount, 2);
    }

    void createNewNeverOverAnExistingName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<OpenFile::Status>("status");
        QTest::newRow("new") << "new" << OpenFile::Status::Opened;
        QTest::newRow("existing file") << "file" << OpenFile::Status::Exists;
        QTest::newRow("link") << "link" << OpenFile::Status::Exists;
        QTest::newRow("in a missing folder") << "none/new" << OpenFile::Status::Missing;
    }

    void createNewNeverOverAnExistingName()
    {
        QFETCH(QString, name);
        QFETCH(OpenFile::Status, status);
        OpenFile::Status got;
        int error = 0;
        const OpenFile file = OpenFile::createNew(at(name), &got, &error);
        QCOMPARE(got, status);
        QCOMPARE(file.isOpen(), status == OpenFile::Status::Opened);
    }

    void openExistingRefusesLinksAndMissingNames()
    {
        bool writable = false;
        OpenFile::Status status;
        int error = 0;
        QVERIFY(OpenFile::openExisting(at("file"), &writable, &status, &error).isOpen());
        QVERIFY(writable);
        QVERIFY(!OpenFile::openExisting(at("link"), &writable, &status, &error).isOpen());
        QCOMPARE(status, OpenFile::Status::IsLink);
        QVERIFY(!OpenFile::openExisting(at("none"), &writable, &status, &error).isOpen());
        QCOMPARE(status, OpenFile::Status::Missing);
        // A FIFO opens without waiting, and is no regular file.
        const OpenFile fifo = OpenFile::openExisting(at("fifo"), &writable, &status, &error);
        QVERIFY(fifo.isOpen());
        QVERIFY(!fifo.isRegularFile());
    }

    void lockHeldByAnotherOpenFile()
    {
        OpenFile first = OpenFile::openForReading(at("file"));
        OpenFile second = OpenFile::openForReading(at("link"));
        QVERIFY(first.isOpen() && second.isOpen());
        QCOMPARE(second.lockHolder(), qint64(-1));
        QVERIFY(first.tryLock());
        QVERIFY(!second.tryLock());
        QCOMPARE(second.lockHolder(), QCoreApplication::applicationPid());
        QCOMPARE(second.pathInProcess(QCoreApplication::applicationPid()), at("file"));
        first.close();
        QVERIFY(second.tryLock());
    }

    void contentsReplacedAndReadBack()
    {
        bool writable = false;
        OpenFile::Status status;
        int error = 0;
        OpenFile file = OpenFile::openExisting(at("file"), &writable, &status, &error);
        QVERIFY(file.replaceContents("Gestione,mario;", &error));
        QCOMPARE(file.readStart(1 << 16), QByteArray("Gestione,mario;"));
        QVERIFY(file.isAt(at("link")));
        QVERIFY(!file.isAt(at("copy")));
    }
};

QTEST_GUILESS_MAIN(tst_PlatformFiles)
#include "tst_platformfiles.moc"
