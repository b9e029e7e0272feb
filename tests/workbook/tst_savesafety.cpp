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

// The names a row of replacedWorkbookIsNeverWrittenOver works with: the office's folder with the
// workbook and Salvataggio, and another folder with a file of someone else's.
struct Place
{
    QString folder, elsewhere, backups, book;
    QString real;  // where the workbook is when its name is a link
    QString other; // someone else's file
};

// What happens to the workbook between our last save and the next.
struct Change
{
    bool openedViaLink = false; // the workbook's name is a link to Place::real from the start
    bool bookGone = false;      // nothing has the workbook's name afterwards
    int names = 0;              // the names the workbook has afterwards, when that is the point
    std::function<void(const Place &)> during = {}; // nothing, when empty
};

// `from` takes the name `to`, replacing what had it.
bool renameOnto(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

Q_DECLARE_METATYPE(Change)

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
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("says");
        QTest::newRow("unchanged") << Change{} << QString();
        QTest::newRow("opened through a link, unchanged") << Change{.openedViaLink = true} << QString();
        QTest::newRow("a symlink swapped in") << Change{.during = [](const Place &p) {
            QVERIFY(QFile::remove(p.book) && QFile::link(p.other, p.book));
        }} << "al suo posto ora c'è un collegamento simbolico";
        QTest::newRow("another workbook") << Change{.during = [](const Place &p) {
            Error e;
            QVERIFY(WorkbookFile::create(p.elsewhere + "/nuovo.xls", TestPassword, &e));
            QVERIFY(renameOnto(p.elsewhere + "/nuovo.xls", p.book));
        }} << "al suo posto ora c'è un altro file";
        QTest::newRow("a workbook with another password") << Change{.during = [](const Place &p) {
            QVERIFY(QFile::copy(fixturePath(QStringLiteral("msoffcrypto_rc4cryptoapi_password.xls")),
                                p.elsewhere + "/p.xls"));
            QVERIFY(renameOnto(p.elsewhere + "/p.xls", p.book));
        }} << "al suo posto ora c'è un altro file";
        QTest::newRow("a text file") << Change{.during = [](const Place &p) {
            QVERIFY(QFile::copy(p.other, p.elsewhere + "/t.txt"));
            QVERIFY(renameOnto(p.elsewhere + "/t.txt", p.book));
        }} << "al suo posto ora c'è un altro file";
        QTest::newRow("deleted") << Change{.bookGone = true,
                                           .during = [](const Place &p) { QVERIFY(QFile::remove(p.book)); }}
                                 << "il file non c'è più";
        QTest::newRow("a backup restored by renaming") << Change{.during = [](const Place &p) {
            const QStringList copies = QDir(p.backups).entryList(QDir::Files);
            QCOMPARE(copies.size(), 1);
            QVERIFY(renameOnto(p.backups + '/' + copies[0], p.book));
        }} << "al suo posto ora c'è un altro file";
        QTest::newRow("written into by another program") << Change{.during = [](const Place &p) {
            QFile f(p.book);
            QVERIFY(f.open(QIODevice::Append));
            f.write("x");
        }} << "modificato da un altro programma";
        QTest::newRow("same size, another time") << Change{.during = [](const Place &p) {
            const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(p.book).constData(), times, 0), 0);
        }} << "modificato da un altro programma";
        QTest::newRow("given a second name") << Change{
            .names = 2, .during = [](const Place &p) {
                const QByteArray second = QFile::encodeName(p.elsewhere + "/Gestione.xls");
                QCOMPARE(::link(QFile::encodeName(p.book).constData(), second.constData()), 0);
            }} << "un collegamento fisico";
        QTest::newRow("a FIFO in its place") << Change{.during = [](const Place &p) {
            QVERIFY(QFile::remove(p.book));
            QCOMPARE(::mkfifo(QFile::encodeName(p.book).constData(), 0600), 0);
        }} << "al suo posto ora c'è una coda (FIFO)";
        // The new link is made while the old one still stands, so that it cannot take the old one's inode.
        QTest::newRow("its link sent elsewhere") << Change{
            .openedViaLink = true, .during = [](const Place &p) {
                QVERIFY(QFile::link(p.other, p.folder + "/nuovo-collegamento")
                        && renameOnto(p.folder + "/nuovo-collegamento", p.book));
            }} << "al suo posto ora c'è un collegamento simbolico";
    }

    void replacedWorkbookIsNeverWrittenOver()
    {
        QFETCH(Change, change);
        QFETCH(QString, says);
        QTemporaryDir base;
        Place p;
        p.folder = base.filePath(QStringLiteral("ufficio"));
        p.elsewhere = base.filePath(QStringLiteral("altrove"));
        p.backups = p.folder + QStringLiteral("/Salvataggio");
        p.book = p.folder + QStringLiteral("/Gestione.xls");
        p.real = p.elsewhere + QStringLiteral("/vero.xls");
        p.other = p.elsewhere + QStringLiteral("/di-un-altro.txt");
        QVERIFY(QDir().mkpath(p.backups) && QDir().mkpath(p.elsewhere));
        QVERIFY(
            QFile::copy(fixturePath(QStringLiteral("completo.xls")), change.openedViaLink ? p.real : p.book));
        if (change.openedViaLink)
            QVERIFY(QFile::link(p.real, p.book));
        {
            QFile f(p.other);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("il file di un altro utente\n");
        }
        QFile::setPermissions(p.book, QFile::ReadOwner | QFile::WriteOwner);

        WorkbookStore store;
        store.setBackupFolder(p.backups);
        Error e;
        QVERIFY2(store.open(p.book, TestPassword, &e), qPrintable(e.message));
        // One save of our own first: the check follows the file as we last wrote it.
        QVERIFY2(store.save(&e), qPrintable(e.message));
        QVERIFY(store.setText(QStringLiteral("Anagrafe"), QStringLiteral("IV1"), QStringLiteral("sessione")));
        if (change.during) {
            change.during(p);
            if (QTest::currentTestFailed())
                return;
        }
        const QString before = standing(p.book), otherBefore = standing(p.other);
        const QStringList backupsBefore = entries(p.backups);

        e = {};
        const bool saved = store.save(&e);
        if (says.isEmpty()) {
            QVERIFY2(saved, qPrintable(e.message));
            QCOMPARE(loadFile(change.openedViaLink ? p.real : p.book)->displayText(1, 0, 255),
                     QStringLiteral("sessione"));
            QCOMPARE(QFileInfo(p.book).isSymLink(), change.openedViaLink);
            QCOMPARE(entries(p.folder), QStringList({"Gestione.xls", "Salvataggio"}));
            return;
        }
        QVERIFY(!saved);
        QCOMPARE(e.code, ErrorCode::WorkbookChanged);
        QVERIFY2(e.message.contains(says), qPrintable(e.message));
        QVERIFY2(e.message.startsWith(QStringLiteral("Il file %1 non è più quello aperto").arg(p.book)),
                 qPrintable(e.message));
        // Nothing written there, nor through it, nor backed up.
        QCOMPARE(standing(p.book), before);
        QCOMPARE(standing(p.other), otherBefore);
        QCOMPARE(entries(p.backups), backupsBefore);
        if (change.names)
            QCOMPARE(WorkbookFile::nameCount(p.book), change.names);
        // The session beside it, named by its time, private, named in the message.
        QStringList kept = entries(p.folder).filter(QRegularExpression(QStringLiteral(
            "^Gestione_non_salvato_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\.xls$")));
        QCOMPARE(kept.size(), 1);
        QVERIFY2(e.message.contains(QStringLiteral("salvate a parte nel file %1/%2").arg(p.folder, kept[0])),
                 qPrintable(e.message));
        for (const QString &name : kept) {
            QCOMPARE(QFile::permissions(p.folder + '/' + name) & ~0x0F00,
                     QFile::ReadOwner | QFile::WriteOwner);
            auto session = loadFile(p.folder + '/' + name);
            QVERIFY(session);
            QCOMPARE(session->displayText(1, 0, 255), QStringLiteral("sessione"));
        }
        QStringList rest = entries(p.folder);
        for (const QString &name : kept)
            rest.removeAll(name);
        QCOMPARE(rest,
                 change.bookGone ? QStringList{"Salvataggio"} : QStringList({"Gestione.xls", "Salvataggio"}));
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
