// The operating system's seam on its own, as one table run on Linux and on Windows: what a name is,
// which file it leads to, the new files that take their name whole, the hold and the lock of a session.
// A row that needs what a system lacks is skipped there with the reason.
#include "Files.h"
#include "NativePath.h"
#include "OpenFile.h"
#include "SystemError.h"
#include "TemporaryFile.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace gestione::platform;
// windows.h has a function of that name.
using File = gestione::platform::OpenFile;

namespace {

// A folder of the row's own with a file "file" of three bytes.
struct Place
{
    // The folder and all it holds are removed when the Place goes out of scope, so each row starts
    // from an empty folder of its own; seam() checks isValid before any row runs.
    QTemporaryDir dir;
    // Only joins a name onto the folder; the name need not exist, so rows also use it for names
    // they are about to create or that must stay absent, such as "none".
    QString at(const QString &name) const { return dir.filePath(name); }
};

// Creates or truncates the file at path so it holds exactly these bytes. A QVERIFY failing here
// returns from put only and records the failure; the calling row then goes on.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The QFile is closed and flushed when it leaves scope, so the bytes are in the file by the
    // time put returns.
    f.write(bytes);
}

// Builds a std::filesystem::path from the wide form of the Qt string, so the std::filesystem calls
// below take the same names Qt uses.
std::filesystem::path native(const QString &path)
{
    return path.toStdWString();
}

// Uses the non-throwing overload, so a refusal, such as no link privilege on Windows or a name
// already taken, comes back as false instead of an exception. The target need not exist, which the
// dangling-link row relies on.
bool makeSymlink(const QString &target, const QString &link)
{
    std::error_code error;
    std::filesystem::create_symlink(native(target), native(link), error);
    return !error;
}

// Symbolic links: every Linux has them; Windows lets only some users make them, and wine may not.
bool symlinksWork()
{
    QTemporaryDir dir;
    // Links to a target that does not exist, so only the right to make a link is tested; the
    // folder and link go when dir does.
    return makeSymlink(dir.filePath("a"), dir.filePath("b"));
}

// On failure it only logs the path and the error text and returns a default FileStatus. A row
// comparing kind or identity then sees default values instead of stopping. Pass follow as false to
// look at a link itself.
FileStatus status(const QString &path, bool follow = true)
{
    FileStatus st;
    SystemError error;
    if (!statusOf(path, follow, &st, &error))
        qWarning("%s: %s", qPrintable(path), qPrintable(error.text()));
    return st;
}

// What a system offers; a row that needs a feature is skipped where it is missing, with the reason.
enum class Needs {
    // Rows that run on any system.
    Nothing,
    Symlinks,
    Fifos,
    // The system can name the process holding a lock on a file.
    LockHolderTold,
    ShareModes,
    // The mirror of ShareModes: rows for systems where opening a file never keeps other writers
    // out.
    NoShareModes,
    UnnamedFiles,
    ModeBits
};

// An empty result lets the row run; any other text is the reason given to QSKIP. Symlinks and
// UnnamedFiles are probed at run time in scratch folders, and the rest are fixed per system at
// compile time.
QString missing(Needs needs)
{
    switch (needs) {
    case Needs::Nothing:
        return {};
    case Needs::Symlinks:
        return symlinksWork() ? QString() : QStringLiteral("this user may not make symbolic links here");
    // These four share one branch because all are present on POSIX builds and all are absent on
    // Windows, where the nested conditional picks the reason by which of the four was asked.
    case Needs::Fifos:
    case Needs::ModeBits:
    case Needs::LockHolderTold:
    case Needs::NoShareModes:
#ifdef Q_OS_WIN
        return needs == Needs::Fifos   ? QStringLiteral("Windows has no FIFOs among files")
            : needs == Needs::ModeBits ? QStringLiteral("Windows keeps access in lists, not mode bits")
            : needs == Needs::LockHolderTold
            ? QStringLiteral("Windows does not say who holds a lock")
            : QStringLiteral("Windows keeps other writers out with share modes");
#else
        return {};
#endif
    // The exact opposite of the branch above: present only on Windows.
    case Needs::ShareModes:
#ifdef Q_OS_WIN
        return {};
#else
        return QStringLiteral("POSIX has no share modes: nothing keeps another writer out");
#endif
    // A real NewName temporary in a Place of its own answers the question through
    // leavesNothingIfKilled. The probe and its folder are gone when this block ends.
    case Needs::UnnamedFiles: {
        Place p;
        SystemError error;
        const TemporaryFile probe(p.dir.path(), QStringLiteral("probe"), TemporaryFile::Purpose::NewName,
                                  &error);
        return probe.leavesNothingIfKilled()
            ? QString()
            : QStringLiteral("this file system cannot make a file without a name");
    }
    }
    // Reached only for a value outside the listed ones; such a row runs.
    return {};
}

// One table entry: the feature it needs and the check to run on a fresh Place that already holds
// "file" with "abc". Designated initializers let rows that need nothing name only .check.
struct Row
{
    Needs needs = Needs::Nothing;
    // Takes the Place by reference and may create, rename or remove anything in it, because the
    // whole folder is thrown away afterwards.
    std::function<void(Place &)> check;
};

// A new file of ours written with `bytes` and finished.
void writeInto(TemporaryFile &file, const QByteArray &bytes)
{
    // A temporary whose constructor failed is not open, so the failure shows here, before any
    // write.
    QVERIFY(file.isOpen());
    QCOMPARE(file.write(bytes), bytes.size());
    FileStatus st;
    SystemError error;
    // finish fills st with the finished file's status; its size must equal the bytes written, for
    // example 1048576 for the 1 << 20 bytes of the replace row, so nothing was lost before the
    // file gets its name.
    QVERIFY2(file.finish(&st, &error), qPrintable(error.text()));
    QCOMPARE(st.size, bytes.size());
}

// Another program's hold on a file for a moment, as an antivirus or a sync client takes it.
#ifdef Q_OS_WIN
HANDLE holdWithoutDelete(const QString &path)
{
    // Shares reading and writing but not deleting, so while this handle stays open, renaming or
    // replacing over the file fails with a sharing error. The replace rows meet another program's
    // hold this way. On failure it returns INVALID_HANDLE_VALUE.
    return ::CreateFileW(native(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
}
#endif

} // namespace

// Lets QTest columns carry Row values, std::function included.
Q_DECLARE_METATYPE(Row)

class tst_PlatformFiles : public QObject
{
    Q_OBJECT

private slots:
    // Each row is a lambda over its own Place. Rows for POSIX-only features are left out of the
    // Windows build entirely; the other rows are always built and are skipped at run time through
    // their Needs.
    void seam_data()
    {
        QTest::addColumn<Row>("row");

        // The file is made by this process, so isUsers must hold for it. "none" never exists:
        // statusOf without following must fail with a missing error that still has a non-empty
        // text.
        QTest::newRow("kinds: a file, a folder, nothing") << Row{.check = [](Place &p) {
            QCOMPARE(status(p.at("file")).kind, FileKind::Regular);
            QVERIFY(status(p.at("file")).isUsers);
            QCOMPARE(status(p.dir.path()).kind, FileKind::Folder);
            FileStatus st;
            SystemError error;
            QVERIFY(!statusOf(p.at("none"), false, &st, &error));
            QVERIFY(error.isMissing());
            QVERIFY(!error.text().isEmpty());
        }};
        QTest::newRow("kinds: a link itself, followed, dangling")
            << Row{Needs::Symlinks, [](Place &p) {
                       QVERIFY(makeSymlink(p.at("file"), p.at("link"))
                               && makeSymlink(p.at("none"), p.at("dangling")));
                       QCOMPARE(status(p.at("link"), false).kind, FileKind::Link);
                       QCOMPARE(status(p.at("link")).kind, FileKind::Regular);
                       QCOMPARE(status(p.at("dangling"), false).kind, FileKind::Link);
                       FileStatus st;
                       SystemError error;
                       QVERIFY(!statusOf(p.at("dangling"), true, &st, &error) && error.isMissing());
                   }};
#ifndef Q_OS_WIN
        QTest::newRow("kinds: a FIFO, opened without waiting")
            << Row{Needs::Fifos, [](Place &p) {
                       // Mode 0600 keeps the FIFO to the owner; mkfifo returns 0 on success.
                       QCOMPARE(::mkfifo(QFile::encodeName(p.at("fifo")).constData(), 0600), 0);
                       QCOMPARE(status(p.at("fifo")).kind, FileKind::Fifo);
                       bool writable;
                       File::Status st;
                       SystemError error;
                       // No process holds the other end, so this row can only finish if
                       // openExisting returns without waiting for one. The handle must be open yet
                       // not a regular file.
                       const File fifo = File::openExisting(p.at("fifo"), &writable, &st, &error);
                       QVERIFY(fifo.isOpen());
                       QVERIFY(!fifo.isRegularFile());
                   }};
#endif
        // QFile::copy makes a new file with its own identity, and the name count of "file" stays
        // 1. After the hard link it is 2, and both names share one identity.
        QTest::newRow("identity: a copy is another file, a hard link the same") << Row{.check = [](Place &p) {
            QVERIFY(QFile::copy(p.at("file"), p.at("copy")));
            QVERIFY(status(p.at("copy")).identity != status(p.at("file")).identity);
            QCOMPARE(status(p.at("file")).nameCount, 1);
            std::error_code made;
            // The error_code overload puts a failure in made instead of throwing.
            std::filesystem::create_hard_link(native(p.at("file")), native(p.at("hard")), made);
            QVERIFY(!made);
            QVERIFY(status(p.at("hard")).identity == status(p.at("file")).identity);
            QCOMPARE(status(p.at("file")).nameCount, 2);
            // From the open file, as from the name.
            const File held = File::openForReading(p.at("hard"));
            FileStatus st;
            SystemError error;
            QVERIFY(held.status(&st, &error));
            // isKnown is required too, so equality alone is not taken as proof.
            QVERIFY(st.identity == status(p.at("file")).identity && st.identity.isKnown());
            QVERIFY(held.isAt(p.at("file")) && !held.isAt(p.at("copy")));
        }};
        QTest::newRow("identity: a link leads to the same file")
            << Row{Needs::Symlinks, [](Place &p) {
                       // Followed, the link reports its target's identity; not followed, it
                       // reports its own, which must differ.
                       QVERIFY(makeSymlink(p.at("file"), p.at("link")));
                       QVERIFY(status(p.at("link")).identity == status(p.at("file")).identity);
                       QVERIFY(status(p.at("link"), false).identity != status(p.at("file")).identity);
                   }};
        // createNew succeeds only where no name exists. "new" is made, "file" gives Exists, and
        // "none/new" gives Missing because its folder is absent. st is reused and read only right
        // after the call that set it.
        QTest::newRow("lock files: never over a name, never through a link") << Row{.check = [](Place &p) {
            File::Status st;
            SystemError error;
            QVERIFY(File::createNew(p.at("new"), &st, &error).isOpen());
            QVERIFY(!File::createNew(p.at("file"), &st, &error).isOpen());
            QCOMPARE(st, File::Status::Exists);
            QVERIFY(!File::createNew(p.at("none/new"), &st, &error).isOpen());
            QCOMPARE(st, File::Status::Missing);
            // Starts false, so the check below shows that openExisting set it.
            bool writable = false;
            File file = File::openExisting(p.at("file"), &writable, &st, &error);
            QVERIFY(file.isOpen() && writable);
            // The content is replaced whole in place: the 15 bytes of "Gestione,mario;" over
            // "abc", then "ab" over those. The file must then hold exactly the 2 bytes, with no
            // tail left over. readStart(1 << 16) asks for up to 65536 bytes, more than the file
            // has.
            QVERIFY(file.replaceContents("Gestione,mario;", &error));
            QCOMPARE(file.readStart(1 << 16), QByteArray("Gestione,mario;"));
            QVERIFY(file.replaceContents("ab", &error));
            QCOMPARE(fileBytes(p.at("file")), QByteArray("ab"));
            // Runs only where a link could be made: both creating and opening through the link are
            // refused, the open with IsLink.
            if (makeSymlink(p.at("file"), p.at("link"))) {
                QVERIFY(!File::createNew(p.at("link"), &st, &error).isOpen());
                QVERIFY(!File::openExisting(p.at("link"), &writable, &st, &error).isOpen());
                QCOMPARE(st, File::Status::IsLink);
            }
        }};
        // The two handles belong to one process, yet the second's tryLock fails while the first
        // holds the lock. Reading through the second still works: readAt at offset 2 for one byte
        // of "abc" gives 'c'. Closing the first releases the lock.
        QTest::newRow("lock: held by another handle, contents still read") << Row{.check = [](Place &p) {
            File first = File::openForReading(p.at("file"));
            File second = File::openForReading(p.at("file"));
            QVERIFY(first.isOpen() && second.isOpen());
            QVERIFY(first.tryLock());
            QVERIFY(!second.tryLock());
            QCOMPARE(second.readStart(16), QByteArray("abc"));
            char byte = 0;
            SystemError error;
            QCOMPARE(second.readAt(2, &byte, 1, &error), qint64(1));
            QCOMPARE(byte, 'c');
            first.close();
            QVERIFY(second.tryLock());
        }};
        QTest::newRow("lock: its holder and the name it holds")
            << Row{Needs::LockHolderTold, [](Place &p) {
                       // Both handles are this process's, so lockHolder must give our own pid, and
                       // pathInProcess must map that pid back to exactly the path at() built.
                       File first = File::openForReading(p.at("file"));
                       QVERIFY(first.tryLock());
                       const File second = File::openForReading(p.at("file"));
                       QCOMPARE(second.lockHolder(), QCoreApplication::applicationPid());
                       QCOMPARE(second.pathInProcess(QCoreApplication::applicationPid()), p.at("file"));
                   }};
        QTest::newRow("hold: other writers out, readers and renames in")
            << Row{Needs::ShareModes, [](Place &p) {
                       File::Status st;
                       SystemError error, notWritable;
                       // A false notWritable means the hold was also opened for writing. While it
                       // lasts, a ReadWrite QFile is refused, the content still reads whole, and a
                       // second hold fails with InUse and an in-use error, yet renaming the held
                       // file succeeds.
                       const File held = File::openToHold(p.at("file"), &st, &error, &notWritable);
                       QVERIFY(held.isOpen() && !notWritable);
                       QFile writer(p.at("file"));
                       QVERIFY(!writer.open(QIODevice::ReadWrite));
                       QCOMPARE(fileBytes(p.at("file")), QByteArray("abc"));
                       // A second hold is another program's: met as Excel and LibreOffice meet each other.
                       QVERIFY(!File::openToHold(p.at("file"), &st, &error, &notWritable).isOpen());
                       QCOMPARE(st, File::Status::InUse);
                       QVERIFY(error.isInUse());
                       QVERIFY(QFile::rename(p.at("file"), p.at("renamed")));
                   }};
        QTest::newRow("hold: nothing keeps another writer out")
            << Row{Needs::NoShareModes, [](Place &p) {
                       File::Status st;
                       SystemError error, notWritable;
                       // The hold alone must not count as another program's lock. The lock has to
                       // come from a forked child, because POSIX record locks belong to a process,
                       // and a process never sees its own locks as a conflict.
                       const File held = File::openToHold(p.at("file"), &st, &error, &notWritable);
                       QVERIFY(held.isOpen() && !notWritable);
                       QVERIFY(!held.isLockedByAnotherProgram());
#ifndef Q_OS_WIN
                       // LibreOffice's record lock is what tells us another program has it.
                       const int other = ::open(QFile::encodeName(p.at("file")).constData(), O_RDWR);
                       // Zero-initialized, so l_start and l_len are 0, which locks from the file's
                       // start to any length.
                       struct flock lock
                       { };
                       lock.l_type = F_WRLCK;
                       lock.l_whence = SEEK_SET;
                       // The child inherits the descriptor other, takes the lock with F_SETLKW,
                       // then pauses so the lock lasts until the child is killed; _exit skips the
                       // parent's exit handlers.
                       const pid_t child = ::fork();
                       if (child == 0) {
                           ::fcntl(other, F_SETLKW, &lock);
                           ::pause();
                           ::_exit(0);
                       }
                       // Polls up to 100 times at 20 ms, about 2 s, because the child may not hold
                       // the lock yet.
                       for (int i = 0; i < 100 && !held.isLockedByAnotherProgram(); ++i)
                           QTest::qSleep(20);
                       // The result is taken before the child is killed and checked only after
                       // cleanup, so a failing QVERIFY, which returns from the lambda, cannot
                       // leave the child running.
                       const bool seen = held.isLockedByAnotherProgram();
                       ::kill(child, SIGKILL);
                       ::waitpid(child, nullptr, 0);
                       ::close(other);
                       QVERIFY(seen);
#endif
                   }};
        QTest::newRow("a new name: whole or nothing, never over another") << Row{.check = [](Place &p) {
            // takeName refuses "taken" with an Exists error and leaves its content untouched, then
            // gives the finished file the free name.
            put(p.at("taken"), "di un altro");
            {
                SystemError error;
                TemporaryFile file(p.dir.path(), QStringLiteral(".~nuovo"), TemporaryFile::Purpose::NewName,
                                   &error);
                writeInto(file, "nuovo");
                QVERIFY(!file.takeName(p.at("taken"), &error));
                QVERIFY(error.isExists());
                QVERIFY(file.takeName(p.at("free"), &error));
            }
            QCOMPARE(fileBytes(p.at("taken")), QByteArray("di un altro"));
            QCOMPARE(fileBytes(p.at("free")), QByteArray("nuovo"));
            {
                SystemError error;
                // Dropped after an unfinished write: "a metà" is 7 bytes in UTF-8, since à takes
                // two. The listing afterwards shows only the three names, so neither block left a
                // temporary behind.
                TemporaryFile dropped(p.dir.path(), QStringLiteral(".~nuovo"),
                                      TemporaryFile::Purpose::NewName, &error);
                QCOMPARE(dropped.write("a metà"), qint64(7));
            }
            QCOMPARE(entries(p.dir.path()), QStringList({"file", "free", "taken"}));
        }};
        QTest::newRow("a new name: no name while written")
            << Row{Needs::UnnamedFiles, [](Place &p) {
                       SystemError error;
                       TemporaryFile file(p.dir.path(), QStringLiteral(".~nuovo"),
                                          TemporaryFile::Purpose::NewName, &error);
                       // On POSIX the finished file still has no entry in the folder; it first
                       // appears when takeName gives it "free".
                       writeInto(file, "nuovo");
#ifndef Q_OS_WIN
                       // On Windows the name is there, marked to go with the last handle.
                       QCOMPARE(entries(p.dir.path()), QStringList({"file"}));
#endif
                       QVERIFY(file.takeName(p.at("free"), &error));
                       QCOMPARE(entries(p.dir.path()), QStringList({"file", "free"}));
                   }};
        QTest::newRow("a new name: the user's alone, whatever the umask")
            << Row{Needs::ModeBits, [](Place &p) {
#ifndef Q_OS_WIN
                       // The umask is 0 only around the construction, so the file is created where
                       // the umask removes no bits, and it must still end as 0600. The old umask
                       // is restored before any check can return.
                       const mode_t old = ::umask(0);
                       SystemError error;
                       TemporaryFile file(p.dir.path(), QStringLiteral(".~nuovo"),
                                          TemporaryFile::Purpose::NewName, &error);
                       ::umask(old);
                       writeInto(file, "nuovo");
                       QVERIFY(file.takeName(p.at("free"), &error));
                       QCOMPARE(status(p.at("free")).systemAccess, quint32(0600));
#else
            Q_UNUSED(p);
#endif
                   }};
        QTest::newRow("replace: the content whole, the old access kept") << Row{.check = [](Place &p) {
            // Makes "file" readable and writable by its owner and readable by its group, 0640 as
            // mode bits. Passing its status as old lets the Replace temporary keep that access,
            // while its identity differs because it is a new file.
            QVERIFY(
                QFile::setPermissions(p.at("file"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
            const FileStatus old = status(p.at("file"));
            {
                SystemError error;
                TemporaryFile file(p.dir.path(), QStringLiteral(".~file"), TemporaryFile::Purpose::Replace,
                                   &error, &old);
                // 1 << 20 is 1048576 bytes of 'x', far more than the three bytes it replaces.
                const QByteArray big(1 << 20, 'x');
                writeInto(file, big);
                QVERIFY2(file.replace(p.at("file"), nullptr, &error), qPrintable(error.text()));
            }
            QCOMPARE(fileBytes(p.at("file")).size(), 1 << 20);
            QVERIFY(status(p.at("file")).identity != old.identity);
            QCOMPARE(status(p.at("file")).systemAccess, old.systemAccess);
            QCOMPARE(entries(p.dir.path()), QStringList({"file"}));
            // Dropped before its replace: the old content stays, nothing of ours beside it.
            {
                // Finished but never passed to replace: when it is dropped, "file" keeps its
                // 1048576 bytes and stays the only name in the folder.
                SystemError error;
                TemporaryFile file(p.dir.path(), QStringLiteral(".~file"), TemporaryFile::Purpose::Replace,
                                   &error, &old);
                writeInto(file, "mai");
            }
            QCOMPARE(fileBytes(p.at("file")).size(), 1 << 20);
            QCOMPARE(entries(p.dir.path()), QStringList({"file"}));
        }};
        QTest::newRow("replace: through the session's hold") << Row{.check = [](Place &p) {
            File::Status st;
            SystemError error, notWritable;
            // Handing replace the session's own hold through &held lets it succeed although this
            // process has the file open with openToHold. Closing the hold afterwards releases any
            // old file it kept, so only "file" remains.
            File held = File::openToHold(p.at("file"), &st, &error, &notWritable);
            const FileStatus old = status(p.at("file"));
            TemporaryFile file(p.dir.path(), QStringLiteral(".~file"), TemporaryFile::Purpose::Replace,
                               &error, &old);
            writeInto(file, "nuovo");
            QVERIFY2(file.replace(p.at("file"), &held, &error), qPrintable(error.text()));
            QCOMPARE(fileBytes(p.at("file")), QByteArray("nuovo"));
            // Where the old file stays held until it is let go (wine), it goes then.
            held.close();
            QCOMPARE(entries(p.dir.path()), QStringList({"file"}));
        }};
        QTest::newRow("replace: waits out a moment's hold")
            << Row{Needs::ShareModes, [](Place &p) {
#ifdef Q_OS_WIN
                       // The other handle blocks replacing for about 300 ms before the thread
                       // closes it, so replace must keep trying for at least that long to succeed.
                       const HANDLE other = holdWithoutDelete(p.at("file"));
                       QVERIFY(other != INVALID_HANDLE_VALUE);
                       std::thread letGo([other] {
                           ::Sleep(300);
                           ::CloseHandle(other);
                       });
                       const FileStatus old = status(p.at("file"));
                       SystemError error;
                       TemporaryFile file(p.dir.path(), QStringLiteral(".~file"),
                                          TemporaryFile::Purpose::Replace, &error, &old);
                       writeInto(file, "nuovo");
                       const bool replaced = file.replace(p.at("file"), nullptr, &error);
                       // Joined before any check, because a std::thread still joinable when
                       // destroyed ends the program, and a failing QVERIFY would return past it.
                       letGo.join();
                       QVERIFY2(replaced, qPrintable(error.text()));
                       QCOMPARE(fileBytes(p.at("file")), QByteArray("nuovo"));
#else
            Q_UNUSED(p);
#endif
                   }};
        QTest::newRow("replace: a hold that lasts is said, the file as it was")
            << Row{Needs::ShareModes, [](Place &p) {
#ifdef Q_OS_WIN
                       // The handle stays open past the replace, which must fail with an in-use
                       // error. The old "abc" stays, and no temporary is left after its block
                       // ends.
                       const HANDLE other = holdWithoutDelete(p.at("file"));
                       const FileStatus old = status(p.at("file"));
                       SystemError error;
                       {
                           TemporaryFile file(p.dir.path(), QStringLiteral(".~file"),
                                              TemporaryFile::Purpose::Replace, &error, &old);
                           writeInto(file, "nuovo");
                           QVERIFY(!file.replace(p.at("file"), nullptr, &error));
                       }
                       ::CloseHandle(other);
                       QVERIFY(error.isInUse());
                       QCOMPARE(fileBytes(p.at("file")), QByteArray("abc"));
                       QCOMPARE(entries(p.dir.path()), QStringList({"file"}));
#else
            Q_UNUSED(p);
#endif
                   }};
        QTest::newRow("a name prepared for a termination handler") << Row{.check = [](Place &p) {
            // A name with non-ASCII letters, turned into a NativePath in advance.
            // removeEmptyFileOfOursNow leaves the three-byte "file" in place but removes the empty
            // file, and removeFileNow removes "file" whatever it holds.
            const QString odd = p.at(QStringLiteral("Città è così"));
            put(odd, "");
            const NativePath prepared(odd);
            removeEmptyFileOfOursNow(NativePath(p.at("file")));
            QVERIFY(QFile::exists(p.at("file")));
            removeEmptyFileOfOursNow(prepared);
            QVERIFY(!QFile::exists(odd));
            removeFileNow(NativePath(p.at("file")));
            QVERIFY(!QFile::exists(p.at("file")));
        }};
    }

    void seam()
    {
        // missing() is asked before any folder is made, so a skipped row touches nothing. Each row
        // that runs gets a fresh Place whose "file" holds "abc", the three bytes rows compare
        // against.
        QFETCH(Row, row);
        const QString why = missing(row.needs);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        Place p;
        QVERIFY(p.dir.isValid());
        put(p.at("file"), "abc");
        row.check(p);
    }

    // Each of this system's codes an office meets has a text of ours: Italian, without a word of the
    // system's own English.
    void errorTexts_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("text");
// #code spells the code expression as the row's tag, for example "ERROR_DISK_FULL". For 1295 the
// tag is just "1295", because comments are gone before stringizing.
#define ROW(code, text)                   \
    {                                     \
        code, #code, QStringLiteral(text) \
    }
#ifdef Q_OS_WIN
        // name serves only as the row's tag, while code and text fill the columns.
        const struct
        {
            qint64 code;
            const char *name;
            QString text;
        } rows[] = {
            ROW(ERROR_ACCESS_DENIED, "permesso negato"),
            ROW(ERROR_SHARING_VIOLATION, "il file è aperto in un altro programma, che non ne permette l'uso"),
            ROW(ERROR_LOCK_VIOLATION, "una parte del file è bloccata da un altro programma"),
            ROW(ERROR_DISK_FULL, "il disco è pieno"),
            ROW(ERROR_HANDLE_DISK_FULL, "il disco è pieno"),
            ROW(ERROR_WRITE_PROTECT, "il disco è protetto dalla scrittura"),
            ROW(ERROR_FILE_READ_ONLY, "il file è di sola lettura"),
            ROW(ERROR_FILENAME_EXCED_RANGE, "il percorso è troppo lungo"),
            ROW(ERROR_NETNAME_DELETED, "la cartella di rete non è più disponibile"),
            ROW(ERROR_BAD_NETPATH, "il percorso di rete non si trova"),
            ROW(ERROR_FILE_NOT_FOUND, "il file o la cartella non esiste"),
            ROW(ERROR_PATH_NOT_FOUND, "il file o la cartella non esiste"),
            ROW(ERROR_FILE_EXISTS, "esiste già un file con questo nome"),
            ROW(1295 /* ERROR_DISK_QUOTA_EXCEEDED */, "lo spazio concesso all'utente sul disco è esaurito"),
            ROW(ERROR_NOT_READY, "il dispositivo non è disponibile"),
            ROW(ERROR_CRC, "errore di lettura o scrittura del disco"),
            ROW(ERROR_TOO_MANY_OPEN_FILES, "troppi file aperti"),
            ROW(ERROR_NOT_ENOUGH_MEMORY, "memoria insufficiente"),
            ROW(ERROR_UNABLE_TO_REMOVE_REPLACED, "il file è in uso"),
            ROW(ERROR_INVALID_NAME, "il nome del file non è valido"),
            ROW(ERROR_BROKEN_PIPE, "chi riceveva i dati ha chiuso il collegamento"),
        };
#else
        const struct
        {
            qint64 code;
            const char *name;
            QString text;
        } rows[] = {
            ROW(EACCES, "permesso negato"),
            ROW(EPERM, "permesso negato"),
            ROW(ENOENT, "il file o la cartella non esiste"),
            ROW(ENOSPC, "il disco è pieno"),
            ROW(EDQUOT, "lo spazio concesso all'utente sul disco è esaurito"),
            ROW(EROFS, "il disco è in sola lettura"),
            ROW(EIO, "errore di lettura o scrittura del disco"),
            ROW(EFBIG, "il file è troppo grande"),
            ROW(EEXIST, "esiste già un file con questo nome"),
            ROW(ENAMETOOLONG, "il percorso è troppo lungo"),
            ROW(ELOOP, "troppi collegamenti simbolici, forse un collegamento che rimanda a sé stesso"),
            ROW(EISDIR, "è una cartella"),
            ROW(ENOTDIR, "una parte del percorso non è una cartella"),
            ROW(EMFILE, "troppi file aperti"),
            ROW(ENOMEM, "memoria insufficiente"),
            ROW(EBUSY, "il file è in uso"),
            ROW(ESTALE, "la cartella di rete non è più disponibile"),
            ROW(EPIPE, "chi riceveva i dati ha chiuso il collegamento"),
        };
#endif
#undef ROW
        // Structured bindings unpack each row; the constant's spelling becomes the tag.
        for (const auto &[code, name, text] : rows)
            QTest::newRow(name) << code << text;
    }

    void errorTexts()
    {
        QFETCH(qint64, code);
        QFETCH(QString, text);
        // ofCode wraps a bare code with no failing call behind it. The text must match exactly,
        // then contain none of the English words below.
        const QString said = SystemError::ofCode(code).text();
        QCOMPARE(said, text);
        // Static, so it is compiled once for all rows. \b matches whole words only, and "file is"
        // is a phrase, so "il file è in uso" passes although it contains "file".
        static const QRegularExpression english(
            QStringLiteral("\\b(the|not|no|such|denied|access|disk|full|file is|error|path|too|long|"
                           "network|busy|read|write|only|exists|invalid|name|directory)\\b"),
            QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(!english.match(said).hasMatch(), qPrintable(said));
    }

    // What the callers tell apart, on this system's codes.
    void errorKinds()
    {
        SystemError error;
        FileStatus st;
        QTemporaryDir dir;
        // The folder "none" does not exist, so the error must be missing and neither of the other
        // two kinds.
        QVERIFY(!statusOf(dir.filePath("none/x"), true, &st, &error));
        QVERIFY(error.isMissing() && !error.isExists() && !error.isInUse());
        File::Status opened;
        // The name is taken by the folder itself, so createNew fails as Exists.
        QVERIFY(!File::createNew(dir.path(), &opened, &error).isOpen());
        QVERIFY(error.isExists() && !error.isMissing());
        // A default SystemError is false, which is how the rows above check notWritable.
        QVERIFY(!SystemError());
        // A code nobody wrote a text for still says it is the system's, in our words first.
        QVERIFY(SystemError::ofCode(12345).text().startsWith(QStringLiteral("errore del sistema")));
    }
};

// Gives the test a QCoreApplication without a GUI, which applicationPid in the lock-holder row
// needs.
QTEST_GUILESS_MAIN(tst_PlatformFiles)
#include "tst_platformfiles.moc"
