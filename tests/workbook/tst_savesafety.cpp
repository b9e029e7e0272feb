// The save on the paths an office really takes: a device or a disk that refuses the bytes at any
// point, the operator's own copies beside the workbook, and a workbook replaced while we run.
#include "MemberWorkbook.h"
#include "TestFiles.h"
#include "TestWorkbooks.h"
#include "WorkbookFile.h"
#include "WorkbookStore.h"
#include "XlsWorkbook.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace gestione;

namespace {

// A device that takes the first `room` bytes and refuses everything after, as a disk that fills
// up does; `calls` records the size of every write it was asked for.
class RefusingDevice : public QIODevice
{
public:
    explicit RefusingDevice(qint64 room)
        : m_room(room)
    {
        open(QIODevice::WriteOnly);
    }
    QList<QPair<qint64, qint64>> calls; // where and how much
    QByteArray taken;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        calls.append({pos(), size});
        const qint64 n = std::min(size, m_room - pos());
        if (n <= 0) {
            setErrorString(QStringLiteral("spazio esaurito"));
            return -1;
        }
        if (pos() + n > taken.size())
            taken.resize(pos() + n);
        std::memcpy(taken.data() + pos(), data, size_t(n));
        return n;
    }

private:
    qint64 m_room;
};

// Runs `work` in a child and says whether it ended within `ms`; a child that loops is killed.
bool endsWithin(int ms, const std::function<bool()> &work)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(work() ? 0 : 1);
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (clock.elapsed() > ms) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        QTest::qSleep(5);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What stands at a name: its kind, and the bytes of a regular file or the target of a link.
QString standing(const QString &path)
{
    struct stat st
    { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("nothing");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("mode %1").arg(st.st_mode, 0, 8);
    return QStringLiteral("file %1 ").arg(st.st_ino)
        + QString::fromLatin1(QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha1).toHex());
}

} // namespace

class TestSaveSafety : public QObject
{
    Q_OBJECT

private slots:
    // Whatever the point where the device stops taking bytes, the save ends at once with the
    // reason, never a loop inside the container writer.
    void refusedWriteAtEveryOffsetEnds()
    {
        Error e;
        auto book = xls::Workbook::load(fixture(QStringLiteral("completo.xls")), TestPassword, &e);
        QVERIFY2(book, qPrintable(e.message));
        RefusingDevice whole(qint64(1) << 30);
        QVERIFY2(book->saveTo(&whole, TestPassword, &e), qPrintable(e.message));
        const qint64 size = whole.taken.size();
        QVERIFY(size > 4096);
        // The point of refusal matters only by the write it falls in: the start, the middle and the
        // last byte of every write the save makes.
        QList<qint64> offsets;
        for (const auto &[at, call] : whole.calls)
            offsets << at << at + call / 2 << at + call - 1;
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        const bool ended = endsWithin(20000, [&] {
            for (qint64 room : offsets) {
                RefusingDevice device(room);
                Error error;
                if (book->saveTo(&device, TestPassword, &error) || error.code != ErrorCode::WriteFailed
                    || !error.message.contains(QStringLiteral("spazio esaurito"))) {
                    qWarning("room %lld: %s", room, qPrintable(error.message));
                    return false;
                }
            }
            return true;
        });
        QVERIFY2(
            ended,
            qPrintable(
                QStringLiteral("%1 points of refusal in a file of %2 bytes").arg(offsets.size()).arg(size)));
    }

    // The name no longer leads to the file opened, as it was: nothing is written over what is there
    // now, and the session is kept beside it under a name of its own, encrypted the same way.
    void replacedWorkbookIsNeverWrittenOver_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("says");
        QTest::newRow("unchanged") << "none" << QString();
        QTest::newRow("opened through a link, unchanged") << "opened via link" << QString();
        QTest::newRow("a symlink swapped in") << "symlink"
                                              << "al suo posto ora c'è un collegamento simbolico";
        QTest::newRow("another workbook") << "other workbook"
                                          << "al suo posto ora c'è un altro file";
        QTest::newRow("a workbook with another password") << "other password"
                                                          << "al suo posto ora c'è un altro file";
        QTest::newRow("a text file") << "text"
                                     << "al suo posto ora c'è un altro file";
        QTest::newRow("deleted") << "deleted"
                                 << "il file non c'è più";
        QTest::newRow("a backup restored by renaming") << "restored"
                                                       << "al suo posto ora c'è un altro file";
        QTest::newRow("written into by another program") << "appended"
                                                         << "modificato da un altro programma";
        QTest::newRow("same size, another time") << "touched"
                                                 << "modificato da un altro programma";
        QTest::newRow("given a second name") << "hard link"
                                             << "un collegamento fisico";
        QTest::newRow("a FIFO in its place") << "fifo"
                                             << "al suo posto ora c'è una coda (FIFO)";
        QTest::newRow("its link sent elsewhere") << "relinked"
                                                 << "al suo posto ora c'è un collegamento simbolico";
    }

    void replacedWorkbookIsNeverWrittenOver()
    {
        QFETCH(QString, change);
        QFETCH(QString, says);
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("ufficio"));
        const QString elsewhere = base.filePath(QStringLiteral("altrove"));
        const QString backups = folder + QStringLiteral("/Salvataggio");
        QVERIFY(QDir().mkpath(backups) && QDir().mkpath(elsewhere));
        const QString book = folder + QStringLiteral("/Gestione.xls");
        const QString real = elsewhere + QStringLiteral("/vero.xls");
        const QString other = elsewhere + QStringLiteral("/di-un-altro.txt");
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")),
                            change == "opened via link" || change == "relinked" ? real : book));
        if (change == "opened via link" || change == "relinked")
            QVERIFY(QFile::link(real, book));
        {
            QFile f(other);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("il file di un altro utente\n");
        }
        QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray b = QFile::encodeName(book);

        WorkbookStore store;
        store.setBackupFolder(backups);
        Error e;
        QVERIFY2(store.open(book, TestPassword, &e), qPrintable(e.message));
        // One save of our own first: the check follows the file as we last wrote it.
        QVERIFY2(store.save(&e), qPrintable(e.message));
        QVERIFY(store.setText(QStringLiteral("Anagrafe"), QStringLiteral("IV1"), QStringLiteral("sessione")));
        const auto replaceWith = [&](const QString &from) {
            return ::rename(QFile::encodeName(from).constData(), b.constData()) == 0;
        };
        if (change == "symlink") {
            QVERIFY(QFile::remove(book) && QFile::link(other, book));
        } else if (change == "other workbook") {
            QVERIFY(WorkbookFile::create(elsewhere + "/nuovo.xls", TestPassword, &e));
            QVERIFY(replaceWith(elsewhere + "/nuovo.xls"));
        } else if (change == "other password") {
            QVERIFY(QFile::copy(fixturePath(QStringLiteral("msoffcrypto_rc4cryptoapi_password.xls")),
                                elsewhere + "/p.xls"));
            QVERIFY(replaceWith(elsewhere + "/p.xls"));
        } else if (change == "text") {
            QVERIFY(QFile::copy(other, elsewhere + "/t.txt"));
            QVERIFY(replaceWith(elsewhere + "/t.txt"));
        } else if (change == "deleted") {
            QVERIFY(QFile::remove(book));
        } else if (change == "restored") {
            const QStringList copies = QDir(backups).entryList(QDir::Files);
            QCOMPARE(copies.size(), 1);
            QVERIFY(replaceWith(backups + '/' + copies[0]));
        } else if (change == "appended") {
            QFile f(book);
            QVERIFY(f.open(QIODevice::Append));
            f.write("x");
        } else if (change == "touched") {
            const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, b.constData(), times, 0), 0);
        } else if (change == "hard link") {
            QVERIFY(::link(b.constData(), QFile::encodeName(elsewhere + "/Gestione.xls").constData()) == 0);
        } else if (change == "fifo") {
            QVERIFY(QFile::remove(book));
            QCOMPARE(::mkfifo(b.constData(), 0600), 0);
        } else if (change == "relinked") {
            // Made while the old link still stands, so that it cannot take the old one's inode.
            QVERIFY(QFile::link(other, folder + "/nuovo-collegamento")
                    && replaceWith(folder + "/nuovo-collegamento"));
        }
        const QString before = standing(book), otherBefore = standing(other);
        const QStringList backupsBefore = entries(backups);

        e = {};
        const bool saved = store.save(&e);
        if (says.isEmpty()) {
            QVERIFY2(saved, qPrintable(e.message));
            QCOMPARE(loadFile(change == "opened via link" ? real : book)->displayText(1, 0, 255),
                     QStringLiteral("sessione"));
            QCOMPARE(QFileInfo(book).isSymLink(), change == "opened via link");
            QCOMPARE(entries(folder), QStringList({"Gestione.xls", "Salvataggio"}));
            return;
        }
        QVERIFY(!saved);
        QCOMPARE(e.code, ErrorCode::WorkbookChanged);
        QVERIFY2(e.message.contains(says), qPrintable(e.message));
        QVERIFY2(e.message.startsWith(QStringLiteral("Il file %1 non è più quello aperto").arg(book)),
                 qPrintable(e.message));
        // Nothing written there, nor through it, nor backed up.
        QCOMPARE(standing(book), before);
        QCOMPARE(standing(other), otherBefore);
        QCOMPARE(entries(backups), backupsBefore);
        if (change == "hard link")
            QCOMPARE(WorkbookFile::nameCount(book), 2);
        // The session beside it, named by its time, private, named in the message.
        QStringList kept = entries(folder).filter(QRegularExpression(QStringLiteral(
            "^Gestione_non_salvato_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\.xls$")));
        QCOMPARE(kept.size(), 1);
        QVERIFY2(e.message.contains(QStringLiteral("salvate a parte nel file %1/%2").arg(folder, kept[0])),
                 qPrintable(e.message));
        for (const QString &name : kept) {
            QCOMPARE(QFile::permissions(folder + '/' + name) & ~0x0F00, QFile::ReadOwner | QFile::WriteOwner);
            auto session = loadFile(folder + '/' + name);
            QVERIFY(session);
            QCOMPARE(session->displayText(1, 0, 255), QStringLiteral("sessione"));
        }
        QStringList rest = entries(folder);
        for (const QString &name : kept)
            rest.removeAll(name);
        QCOMPARE(rest,
                 change == "deleted" ? QStringList{"Salvataggio"}
                                     : QStringList({"Gestione.xls", "Salvataggio"}));
    }

    // A real disk with little room left after the backup: the save ends at once, saved or said in
    // Italian, the file as it was, nothing of ours left behind.
    void nearlyFullDisk_data()
    {
        QTest::addColumn<int>("spareKb");
        for (int kb : {0, 4, 8, 16, 24, 32, 48, 64, 96, 128, 512})
            QTest::addRow("%d KB to spare", kb) << kb;
    }

    void nearlyFullDisk()
    {
        QFETCH(int, spareKb);
        if (::geteuid() != 0)
            QSKIP("a small tmpfs can only be mounted by root; the refusing device covers every point "
                  "of refusal without it");
        QTemporaryDir base;
        const QString disk = base.filePath(QStringLiteral("disco"));
        QVERIFY(QDir().mkpath(disk));
        const QByteArray d = QFile::encodeName(disk);
        if (::mount("tmpfs", d.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0700") != 0)
            QSKIP(qPrintable(QStringLiteral("tmpfs not mounted here (%1)")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        struct Unmount
        {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount{d};
        const QString book = disk + QStringLiteral("/Gestione.xls");
        const QString backups = disk + QStringLiteral("/Salvataggio");
        QVERIFY(QDir().mkpath(backups));
        Error e;
        QVERIFY2(bench::writeMemberWorkbook(book, 200, TestPassword, &e), qPrintable(e.message));
        const QByteArray before = fileBytes(book);
        // Room for the backup and `spareKb` more.
        struct statvfs vfs
        { };
        QCOMPARE(::statvfs(d.constData(), &vfs), 0);
        const qint64 filler
            = qint64(vfs.f_bavail) * qint64(vfs.f_frsize) - before.size() - 4096 - qint64(spareKb) * 1024;
        QVERIFY(filler > 0);
        const int fd = ::open(QFile::encodeName(disk + "/riempitivo").constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::posix_fallocate(fd, 0, filler), 0);
        ::close(fd);

        const pid_t pid = ::fork();
        if (pid == 0) {
            WorkbookStore store;
            store.setBackupFolder(backups);
            Error error;
            if (!store.open(book, TestPassword, &error)
                || !store.setText(QStringLiteral("Anagrafe"), QStringLiteral("IV1"), QStringLiteral("dopo")))
                ::_exit(3);
            if (store.save(&error))
                ::_exit(0);
            const bool said = error.code == ErrorCode::WriteFailed || error.code == ErrorCode::BackupFailed;
            ::_exit(said && error.message.contains(QStringLiteral("il disco è pieno")) ? 1 : 2);
        }
        QElapsedTimer clock;
        clock.start();
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0 && clock.elapsed() < 10000)
            QTest::qSleep(5);
        if (clock.elapsed() >= 10000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            QFAIL("the save did not end");
        }
        QVERIFY(WIFEXITED(status));
        const int outcome = WEXITSTATUS(status);
        QVERIFY2(outcome == 0 || outcome == 1, qPrintable(QString::number(outcome)));
        QStringList left = entries(disk);
        QCOMPARE(left, QStringList({"Gestione.xls", "Salvataggio", "riempitivo"}));
        if (outcome == 1) {
            QCOMPARE(fileBytes(book), before);
        } else {
            auto saved = loadFile(book);
            QVERIFY(saved);
            QCOMPARE(saved->displayText(saved->sheetIndex(QStringLiteral("Anagrafe")), 0, 255),
                     QStringLiteral("dopo"));
        }
        qInfo("%d KB to spare: %s in %lld ms", spareKb, outcome == 0 ? "saved" : "refused, said",
              clock.elapsed());
    }
};

QTEST_GUILESS_MAIN(TestSaveSafety)
#include "tst_savesafety.moc"
