#include "Files.h"
#include "OpenFile.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <system_error>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace gestione::platform;

Q_DECLARE_METATYPE(gestione::platform::FileKind)
Q_DECLARE_METATYPE(gestione::platform::OpenFile::Status)

class tst_PlatformFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString at(const QString &name) const { return m_dir.filePath(name); }
    static std::filesystem::path native(const QString &path) { return path.toStdWString(); }
    // Windows lets only some users make symbolic links, and wine cannot always.
    bool m_links = false;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile file(at("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("abc");
        file.close();
        std::error_code error;
        std::filesystem::create_symlink(native(at("file")), native(at("link")), error);
        m_links = !error;
#ifdef Q_OS_UNIX
        QVERIFY(m_links);
#endif
        if (m_links) {
            std::filesystem::create_symlink(native(at("none")), native(at("dangling")), error);
            QVERIFY(!error);
        }
#ifdef Q_OS_UNIX
        QVERIFY(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600) == 0);
#endif
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("found");
        QTest::addColumn<FileKind>("kind");
        QTest::newRow("file") << "file" << false << true << FileKind::Regular;
        QTest::newRow("folder") << "." << false << true << FileKind::Folder;
        if (m_links) {
            QTest::newRow("link itself") << "link" << false << true << FileKind::Link;
            QTest::newRow("link followed") << "link" << true << true << FileKind::Regular;
            QTest::newRow("dangling link itself") << "dangling" << false << true << FileKind::Link;
            QTest::newRow("dangling link followed") << "dangling" << true << false << FileKind::Other;
        }
#ifdef Q_OS_UNIX
        QTest::newRow("fifo") << "fifo" << true << true << FileKind::Fifo;
#endif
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
        QVERIFY(statusOf(at("copy"), true, &copy, &error));
        QCOMPARE(file.size, qint64(3));
        QVERIFY(copy.inode != file.inode);
        if (m_links) {
            QVERIFY(statusOf(at("link"), true, &viaLink, &error));
            QCOMPARE(viaLink.inode, file.inode);
            QCOMPARE(viaLink.device, file.device);
        }
        // A hard link is a second name of the same file.
        QCOMPARE(file.nameCount, 1);
        std::error_code made;
        std::filesystem::create_hard_link(native(at("file")), native(at("hard")), made);
        QVERIFY(!made);
        FileStatus hard;
        QVERIFY(statusOf(at("hard"), true, &hard, &error));
        QCOMPARE(hard.inode, file.inode);
        QVERIFY(statusOf(at("file"), true, &file, &error));
        QCOMPARE(file.nameCount, 2);
    }

    void createNewNeverOverAnExistingName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<OpenFile::Status>("status");
        QTest::newRow("new") << "new" << OpenFile::Status::Opened;
        QTest::newRow("existing file") << "file" << OpenFile::Status::Exists;
        if (m_links)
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
        if (m_links) {
            QVERIFY(!OpenFile::openExisting(at("link"), &writable, &status, &error).isOpen());
            QCOMPARE(status, OpenFile::Status::IsLink);
        }
        QVERIFY(!OpenFile::openExisting(at("none"), &writable, &status, &error).isOpen());
        QCOMPARE(status, OpenFile::Status::Missing);
#ifdef Q_OS_UNIX
        // A FIFO opens without waiting, and is no regular file.
        const OpenFile fifo = OpenFile::openExisting(at("fifo"), &writable, &status, &error);
        QVERIFY(fifo.isOpen());
        QVERIFY(!fifo.isRegularFile());
#endif
    }

    void lockHeldByAnotherOpenFile()
    {
        OpenFile first = OpenFile::openForReading(at("file"));
        OpenFile second = OpenFile::openForReading(at(m_links ? "link" : "hard"));
        QVERIFY(first.isOpen() && second.isOpen());
        QCOMPARE(second.lockHolder(), qint64(-1));
        QVERIFY(first.tryLock());
        QVERIFY(!second.tryLock());
        // The holder and its name are told by Linux alone.
#ifdef Q_OS_LINUX
        QCOMPARE(second.lockHolder(), QCoreApplication::applicationPid());
        QCOMPARE(second.pathInProcess(QCoreApplication::applicationPid()), at("file"));
#endif
        // The lock keeps no one from the contents.
        QCOMPARE(second.readStart(16), QByteArray("abc"));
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
        QVERIFY(file.replaceContents("ab", &error));
        QCOMPARE(fileBytes(at("file")), QByteArray("ab"));
        QVERIFY(file.isAt(at("hard")));
        QVERIFY(!file.isAt(at("copy")));
    }
};

QTEST_GUILESS_MAIN(tst_PlatformFiles)
#include "tst_platformfiles.moc"
