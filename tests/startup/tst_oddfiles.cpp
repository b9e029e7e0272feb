// What the file system can do to the workbook and its folder: each case ends with an Italian
// message, quickly, without a crash and without touching the file. The start runs in a child
// process (as an ordinary user when the tests run as root, whom permissions do not stop).
#include "RecordingDialogs.h"
#include "StartupSession.h"
#include "TestFiles.h"
#include "WorkbookFile.h"
#include "WorkbookSettings.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace gestione;
using Outcome = StartupSession::Outcome;
using Icon = Dialogs::Icon;

namespace {

// The uid and gid the child switches to when the tests run as root. giveToTheStart and chownTree
// assign the same id.
constexpr uid_t Nobody = 65534;
// The same bound limits startInChild's wait for the child's report and each run of the program as
// a separate process.
constexpr int Deadline = 5000; // ms: the FIFO must not hang us

// Words of the system's own messages in English, which must never reach the operator.
const QStringList English
    = {"No such file",  "Permission denied", "directory",     "Too many levels", "No space",
       "Read-only",     "Disk quota",        "Input/output",  "File too large",  "not writable",
       "Existing file", "symbolic link",     "Unknown error", "Operation not"};

// finished is set only when the pipe reached end of file before Deadline. crashed covers death by
// a signal and any non-zero exit, including the _exit(3) of a failed change of user. outcome stays
// -1 when no number came back.
struct Run
{
    bool finished = false;
    bool crashed = false;
    qint64 ms = 0;
    int outcome = -1;
    QList<QPair<int, QString>> messages; // icon, text
};

// StartupSession::load in a child, then `then` when the start is Ready; what the operator was shown
// comes back through a pipe.
Run startInChild(const QString &folder, bool asNobody, const std::function<void(StartupSession &)> &then = {},
                 const std::function<void()> &first = {})
{
    int fds[2];
    // Without a pipe, a default Run comes back: not finished, outcome -1.
    if (::pipe(fds) != 0)
        return {};
    // Started before the fork, so ms includes the child's setup and the change of user.
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The groups go first, then the gid, then the uid: once the uid is dropped, the process
        // may no longer change its groups or gid.
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(3);
        // first runs in the child before the session exists, e.g. to lower the child's own limits
        // without touching the test process.
        if (first)
            first();
        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        const Outcome outcome = session.load(folder);
        if (outcome == Outcome::Ready && then)
            then(session);
        // Report layout: the outcome number, then for each message an RS byte (\x1e), the icon
        // number, a US byte (\x1f) and the UTF-8 text. For outcome n and one message of icon k,
        // that gives n RS k US text.
        QByteArray out = QByteArray::number(int(outcome));
        // Called whatever the outcome, so every start ends through the session's own path before
        // the report is written.
        session.endWithoutSaving();
        for (const auto &m : dialogs.messages)
            out += '\x1e' + QByteArray::number(int(m.icon)) + '\x1f' + m.text.toUtf8();
        // write may take only part of the buffer, so the loop resumes where it stopped. It gives
        // up on an error or on zero bytes written.
        for (qsizetype at = 0; at < out.size();) {
            const ssize_t n = ::write(fds[1], out.constData() + at, size_t(out.size() - at));
            if (n <= 0)
                break;
            at += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    Run run;
    QByteArray answer;
    // The parent polls for the time still left and appends whatever arrives, until end of file or
    // the deadline.
    for (;;) {
        const qint64 left = Deadline - clock.elapsed();
        pollfd p{fds[0], POLLIN, 0};
        // A timeout or a poll error leaves finished false.
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // End of file means every write end is closed, normally because the child exited. A read
        // error is treated the same way.
        if (n <= 0) {
            run.finished = true;
            break;
        }
        answer.append(buffer, n);
    }
    ::close(fds[0]);
    // A child still running at the deadline is killed, so the waitpid below cannot block.
    if (!run.finished)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.ms = clock.elapsed();
    // A killed child counts as crashed as well.
    run.crashed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    const QList<QByteArray> parts = answer.split('\x1e');
    // An empty first part means nothing was reported.
    run.outcome = parts.value(0).isEmpty() ? -1 : parts.value(0).toInt();
    for (const QByteArray &m : parts.mid(1)) {
        const qsizetype cut = m.indexOf('\x1f');
        run.messages.append({m.left(cut).toInt(), QString::fromUtf8(m.mid(cut + 1))});
    }
    return run;
}

// Owner, mode and, for a readable regular file, the bytes of everything in the folder.
QStringList state(const QString &folder)
{
    QStringList out;
    for (const QString &name : entries(folder)) {
        const QString path = folder + '/' + name;
        struct stat st
        { };
        ::lstat(QFile::encodeName(path).constData(), &st);
        // Each line holds the name, the mode in octal, the uid and the size.
        QString line
            = QStringLiteral("%1 %2 %3 %4").arg(name).arg(st.st_mode, 0, 8).arg(st.st_uid).arg(st.st_size);
        // Only regular files under 16 MiB (1 << 24) are hashed, so a FIFO or a device is never
        // opened and a large sparse file is never read.
        if (S_ISREG(st.st_mode) && st.st_size < (1 << 24))
            line += ' '
                + QString::fromLatin1(
                        QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha1).toHex());
        if (S_ISLNK(st.st_mode))
            line += ' ' + QFile::symLinkTarget(path);
        out << line;
    }
    return out;
}

// lchown changes links themselves and not what they point to, and it gives the same id as both uid
// and gid.
void chownTree(const QString &path, uid_t uid)
{
    // Without FollowSymlinks, the iterator does not descend into a linked folder.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    ::lchown(QFile::encodeName(path).constData(), uid, uid);
    while (it.hasNext())
        ::lchown(QFile::encodeName(it.next()).constData(), uid, uid);
}

// An office folder as the start finds it, and the folder around it.
struct Office
{
    // folder is what the start loads; book and backups are Gestione.xls and Salvataggio inside it;
    // base is the directory around folder, where rows make extra files.
    QString base, folder, book, backups;
};

// What is odd about the office in a row: done to a sound one, owned by the user the start runs as.
struct Arrange
{
    bool needsRoot = false; // it makes a file of another user
    // Runs in the test process after the office is set up and before the snapshot. A failed
    // QVERIFY inside it returns only from the lambda, hence the currentTestFailed check after the
    // call.
    std::function<void(const Office &)> odd = {};
};

// Owned by the user the start runs as (see startInChild), the name itself when it is a link.
void giveToTheStart(const QString &path)
{
    // Only root can give a file to another user. Otherwise the start runs as the current user, who
    // already owns the file.
    if (::getuid() == 0)
        ::lchown(QFile::encodeName(path).constData(), Nobody, Nobody);
}

// What stands at the workbook's name in a row of exportRefusesOddFiles.
using OddWorkbook = std::function<void(const QString &book)>;

// The folders of a row of oneCopyPerWorkbookWhateverTheName: B reaches the workbook of A by a second
// name. `skip` says why that cannot be made here; `mountedAt` is what to unmount at the end.
struct TwoFolders
{
    QString a, b;
    QString skip = {};
    QByteArray mountedAt = {};
};

struct SecondName
{
    bool sameFolder = false; // B is the folder A itself, by another name
    // Runs once folder A holds its workbook. It builds B and may set skip or mountedAt.
    std::function<void(TwoFolders &)> make = {};
};

} // namespace

// Registered so that these types can serve as QTest data columns.
Q_DECLARE_METATYPE(Arrange)
Q_DECLARE_METATYPE(OddWorkbook)
Q_DECLARE_METATYPE(SecondName)

class TestOddFiles : public QObject
{
    Q_OBJECT

    const bool m_root = ::getuid() == 0;

private slots:
    // The start reads GESTIONE_PASSWORD, and two rows set it themselves, so no value may come from
    // the shell.
    void initTestCase() { qunsetenv("GESTIONE_PASSWORD"); }

    void startRefusesOrWarns_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("says");
        // Outcome and icon are compared as the plain ints that the child's report carries.
        const int failed = int(Outcome::Failed), critical = int(Icon::Critical);
        // Opening a FIFO for reading blocks until a writer appears. Deadline turns a start that
        // tries it into a "hung" failure.
        const auto fifo = [](const Office &o) {
            QVERIFY(QFile::remove(o.book));
            QCOMPARE(::mkfifo(QFile::encodeName(o.book).constData(), 0600), 0);
            giveToTheStart(o.book);
        };
        QTest::newRow("FIFO") << Arrange{.odd = fifo} << failed << critical
                              << "è una coda (FIFO), non un file di dati";
        QTest::newRow("link to a device") << Arrange{.odd = [](const Office &o) {
            QVERIFY(QFile::remove(o.book) && QFile::link(QStringLiteral("/dev/zero"), o.book));
            giveToTheStart(o.book);
        }} << failed << critical << "è un dispositivo, non un file di dati";
        QTest::newRow("directory") << Arrange{.odd = [](const Office &o) {
            QVERIFY(QFile::remove(o.book) && QDir().mkdir(o.book));
            giveToTheStart(o.book);
        }} << failed << critical << "è una cartella, non un file di dati";
        // The link's name and its relative target are the same, so resolving it loops.
        QTest::newRow("link loop") << Arrange{.odd = [](const Office &o) {
            QVERIFY(QFile::remove(o.book));
            QCOMPARE(::symlink("Gestione.xls", QFile::encodeName(o.book).constData()), 0);
            giveToTheStart(o.book);
        }} << failed << critical << "troppi collegamenti simbolici";
        QTest::newRow("dangling link") << Arrange{.odd = [](const Office &o) {
            QVERIFY(QFile::remove(o.book));
            QCOMPARE(::symlink("Gestione-vecchio.xls", QFile::encodeName(o.book).constData()), 0);
            giveToTheStart(o.book);
        }} << failed << critical << "è un collegamento a un file che non esiste";
        // Mode 0 does not stop root, so as root this row depends on the start running as Nobody.
        QTest::newRow("unreadable") << Arrange{.odd = [](const Office &o) {
            ::chmod(QFile::encodeName(o.book).constData(), 0);
        }} << failed << critical << "Gestione.xls: permesso negato.";
        QTest::newRow("too large") << Arrange{.odd = [](const Office &o) {
            QFile f(o.book);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(WorkbookFile::MaxSize + 1)); // sparse: nothing to read but its size
        }} << failed << critical << "è troppo grande (257 MB, al massimo 256 MB)";
        QTest::newRow("read-only workbook")
            << Arrange{.odd = [](const Office &o) { ::chmod(QFile::encodeName(o.book).constData(), 0400); }}
            << failed << critical << "Impossibile scrivere in %1/Gestione.xls: permesso negato.";
        QTest::newRow("read-only folder")
            << Arrange{.odd = [](const Office &o) { ::chmod(QFile::encodeName(o.folder).constData(), 0555); }}
            << failed << critical << "Impossibile scrivere in %1: permesso negato.";
        QTest::newRow("read-only Salvataggio") << Arrange{.odd = [](const Office &o) {
            ::chmod(QFile::encodeName(o.backups).constData(), 0555);
        }} << failed << critical << "Impossibile scrivere in %1/Salvataggio: permesso negato.";
        // A world-writable folder only warns: the start still reaches Ready, and the single
        // message carries a Warning icon.
        QTest::newRow("folder writable by others")
            << Arrange{.odd = [](const Office &o) { ::chmod(QFile::encodeName(o.folder).constData(), 0777); }}
            << int(Outcome::Ready) << int(Icon::Warning) << "può essere modificata da tutti gli utenti";
        QTest::newRow("Salvataggio a link to a shared folder") << Arrange{.odd = [](const Office &o) {
            const QString shared = o.base + QStringLiteral("/condivisa");
            QVERIFY(QDir().mkdir(shared));
            // The shared folder gets a file named like a backup copy before Salvataggio is
            // replaced by a link to it.
            QFile(shared + QStringLiteral("/Gestione_2025-01-01_10-00-00.xls")).open(QIODevice::WriteOnly);
            QVERIFY(QDir(o.backups).removeRecursively() && QFile::link(shared, o.backups));
            giveToTheStart(o.backups);
        }} << failed << critical << "Impossibile usare la cartella %1/Salvataggio: è un collegamento a ";
        const auto danglingBackups = [](const Office &o) {
            QVERIFY(QDir(o.backups).removeRecursively());
            QVERIFY(QFile::link(o.backups + QStringLiteral("-vecchio"), o.backups));
            giveToTheStart(o.backups);
        };
        QTest::newRow("Salvataggio a dangling link")
            << Arrange{.odd = danglingBackups} << failed << critical
            << "Impossibile usare la cartella %1/Salvataggio: è un collegamento a %1/Salvataggio-vecchio, "
               "che non esiste.";
        // lchown to uid 0 gives Salvataggio to root, which only root can do, hence needsRoot.
        const auto foreignBackups
            = [](const Office &o) { QCOMPARE(::lchown(QFile::encodeName(o.backups).constData(), 0, 0), 0); };
        QTest::newRow("Salvataggio of another user")
            << Arrange{.needsRoot = true, .odd = foreignBackups} << failed << critical
            << "Impossibile usare la cartella %1/Salvataggio: appartiene a un altro utente del computer";
        QTest::newRow("--cartella names a file") << Arrange{.odd = [](const Office &o) {
            QVERIFY(QDir(o.folder).removeRecursively());
            QFile file(o.folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
            giveToTheStart(o.folder);
        }} << failed << critical << "Impossibile usare la cartella %1: è un file, non una cartella.";
        // Set in the test process and inherited by the forked child. The test unsets it right
        // after the run.
        QTest::newRow("password setting of 16 characters")
            << Arrange{.odd = [](const Office &) { qputenv("GESTIONE_PASSWORD", "1234567890123456"); }}
            << failed << critical
            << "La password indicata in GESTIONE_PASSWORD non si può usare: è troppo lunga (16 caratteri, al "
               "massimo 15";
        QTest::newRow("password setting in Latin-1")
            << Arrange{.odd = [](const Office &) { qputenv("GESTIONE_PASSWORD", "Citt\xE0"); }} << failed
            << critical
            << "La password indicata in GESTIONE_PASSWORD non si può usare: non è un testo valido";
        // Made by root and not given to the start, so the lock belongs to root and holds no owner
        // line.
        const auto foreignLock = [](const Office &o) {
            QFile lock(o.folder + QStringLiteral("/.~lock.Gestione.xls#"));
            QVERIFY(lock.open(QIODevice::WriteOnly)); // root's, empty
        };
        QTest::newRow("empty foreign lock")
            << Arrange{.needsRoot = true, .odd = foreignLock} << int(Outcome::AlreadyOpen) << critical
            << "non dice chi l'ha creato (utente sconosciuto); il file appartiene all'utente root";
    }

    void startRefusesOrWarns()
    {
        QFETCH(Arrange, arrange);
        QFETCH(int, outcome);
        QFETCH(int, icon);
        QFETCH(QString, says);
        if (arrange.needsRoot && !m_root)
            QSKIP("a file of another user can only be made by root");
        // The base is opened to 0755 just below, so that a child running as Nobody can reach the
        // office inside it.
        QTemporaryDir base;
        ::chmod(QFile::encodeName(base.path()).constData(), 0755);
        // An office as a start finds it, owned by the user the start runs as; then the row's oddity.
        Office o;
        o.base = base.path();
        o.folder = base.filePath(QStringLiteral("ufficio"));
        o.book = o.folder + QStringLiteral("/Gestione.xls");
        o.backups = o.folder + QStringLiteral("/Salvataggio");
        QVERIFY(QDir().mkpath(o.backups));
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")), o.book));
        // As root, the whole office goes to Nobody, so the start owns it exactly as a normal user
        // would.
        if (m_root)
            chownTree(o.folder, Nobody);
        const QByteArray b = QFile::encodeName(o.book), f = QFile::encodeName(o.folder);
        ::chmod(b.constData(), 0600);
        ::chmod(f.constData(), 0700);
        ::chmod(QFile::encodeName(o.backups).constData(), 0700);
        // Applied after the modes are set, so the oddity's own chmod wins.
        arrange.odd(o);
        if (QTest::currentTestFailed())
            return;
        // Taken after the oddity, so the start must leave even the odd state untouched.
        const QStringList before = state(o.folder);

        // The child drops to Nobody only when the tests run as root.
        const Run run = startInChild(o.folder, m_root);
        // Unset at once, before any check can return and leave it set for later rows.
        qunsetenv("GESTIONE_PASSWORD");
        QVERIFY2(run.finished, "the start hung");
        QVERIFY2(!run.crashed, "the start crashed");
        QVERIFY2(run.ms < Deadline, qPrintable(QString::number(run.ms)));
        QCOMPARE(run.outcome, outcome);
        // Each row expects exactly one message box.
        QCOMPARE(run.messages.size(), 1);
        QCOMPARE(run.messages[0].first, icon);
        const QString text = run.messages[0].second;
        // %1 in the expected text stands for the office folder.
        QVERIFY2(text.contains(says.contains("%1") ? says.arg(o.folder) : says), qPrintable(text));
        for (const QString &word : English)
            QVERIFY2(!text.contains(word, Qt::CaseInsensitive), qPrintable(text));
        QCOMPARE(state(o.folder), before);
        ::chmod(f.constData(), 0700);
        // Modes are put back so that the temporary directory can remove the office afterwards,
        // whatever the row did to it.
        if (QFileInfo(o.book).isFile() && !QFileInfo(o.book).isSymLink()) // never through a link: /dev/zero
            ::chmod(b.constData(), 0600);
    }

    // The workbook replaced by a FIFO during the session: the stop says so and ends, it never waits,
    // and the session is kept beside it.
    void stopNeverWaitsOnWhatReplacedTheWorkbook()
    {
        QTemporaryDir dir;
        const QString book = workbookPath(dir.path());
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")), book));
        QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
        // Runs in the child after a Ready start: the workbook is replaced by a FIFO, and
        // orderlyStop then produces the one message reported.
        const Run run = startInChild(dir.path(), false, [&](StartupSession &session) {
            QFile::remove(book);
            ::mkfifo(QFile::encodeName(book).constData(), 0600);
            session.orderlyStop();
        });
        QVERIFY2(run.finished, "the stop hung");
        QVERIFY(!run.crashed);
        QCOMPARE(run.outcome, int(Outcome::Ready));
        QCOMPARE(run.messages.size(), 1);
        const QString text = run.messages[0].second;
        QVERIFY2(text.contains("al suo posto ora c'è una coda (FIFO)"), qPrintable(text));
        QVERIFY(QFileInfo(book).exists() && !QFileInfo(book).isFile()); // still the FIFO
        // The checks take the three names in this order: Gestione.xls, then
        // Gestione_non_salvato_..., then Salvataggio, since '.' sorts before '_'.
        QStringList left = entries(dir.path());
        QCOMPARE(left.size(), 3);
        QVERIFY2(text.contains("salvate a parte nel file " + dir.filePath(left[1])), qPrintable(text));
        QVERIFY(left[1].startsWith("Gestione_non_salvato_"));
        QCOMPARE(left.mid(0, 1) + left.mid(2), QStringList({"Gestione.xls", "Salvataggio"}));
    }

    // Salvataggio replaced by a link to a shared folder during the session: the stop says so, writes
    // nothing and leaves the other office's copies alone, however old they are.
    void stopNeverRotatesThroughALinkedSalvataggio()
    {
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("ufficio"));
        const QString shared = base.filePath(QStringLiteral("condivisa"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(shared));
        // Twenty-five files named like backup copies. arg(day, 2, 10, '0') pads the day to two
        // digits.
        for (int day = 1; day <= 25; ++day)
            QFile(QStringLiteral("%1/Gestione_2025-01-%2_10-00-00.xls")
                      .arg(shared)
                      .arg(day, 2, 10, QLatin1Char('0')))
                .open(QIODevice::WriteOnly);
        const QString book = workbookPath(folder);
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")), book));
        QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
        // The shared folder and the workbook bytes are recorded so the stop can be shown to have
        // written neither.
        const QStringList sharedBefore = state(shared);
        const QByteArray bookBefore = fileBytes(book);
        // In the child, after a Ready start, Salvataggio becomes a link to the shared folder just
        // before the stop.
        const Run run = startInChild(folder, false, [&](StartupSession &session) {
            QDir(backupFolderPath(folder)).removeRecursively();
            QFile::link(shared, backupFolderPath(folder));
            session.orderlyStop();
        });
        QVERIFY2(run.finished, "the stop hung");
        QVERIFY(!run.crashed);
        QCOMPARE(run.outcome, int(Outcome::Ready));
        QCOMPARE(run.messages.size(), 1);
        const QString text = run.messages[0].second;
        QVERIFY2(text.startsWith(QStringLiteral("Impossibile usare la cartella %1: è un collegamento a %2")
                                     .arg(backupFolderPath(folder), shared)),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Le modifiche di questa sessione non sono state salvate")),
                 qPrintable(text));
        QCOMPARE(state(shared), sharedBefore);
        QCOMPARE(fileBytes(book), bookBefore);
    }

    // Memory that runs out while the workbook is read: an Italian message and an orderly end.
    void outOfMemoryIsAMessage()
    {
        QTemporaryDir dir;
        const QString book = workbookPath(dir.path());
        QFile f(book);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A 200 MiB sparse file: (200 << 20) bytes, none of them read when the file is made.
        QVERIFY(f.resize(qint64(200) << 20));
        f.close();
        // Runs in the child before the session, lowering only the child's address-space limit.
        const Run run = startInChild(dir.path(), false, {}, [] {
            // Room for what is already mapped and a little more, not for the file.
            QFile status(QStringLiteral("/proc/self/status"));
            status.open(QIODevice::ReadOnly);
            const QByteArray text = status.readAll();
            // VmSize is given in kB: a line "VmSize:   123456 kB" yields 123456 * 1024 bytes in
            // use.
            const qsizetype at = text.indexOf("VmSize:");
            const rlim_t used
                = rlim_t(
                      text.mid(at + 7, text.indexOf('\n', at) - at - 7).trimmed().split(' ')[0].toLongLong())
                * 1024;
            // Soft and hard limits are both set to the use plus 64 MiB, so a process without root
            // cannot raise them again.
            const rlimit limit{used + (rlim_t(64) << 20), used + (rlim_t(64) << 20)};
            ::setrlimit(RLIMIT_AS, &limit);
        });
        QVERIFY2(run.finished, "the start hung");
        QVERIFY2(!run.crashed, "the start crashed");
        QCOMPARE(run.outcome, int(Outcome::Failed));
        QCOMPARE(run.messages.size(), 1);
        QVERIFY2(
            run.messages[0].second.startsWith("Memoria insufficiente per lavorare sul file " + book + "."),
            qPrintable(run.messages[0].second));
        QVERIFY(run.messages[0].second.contains("Il programma termina senza modificare l'archivio."));
        // The failed read leaves only the workbook and Salvataggio behind.
        QCOMPARE(entries(dir.path()), QStringList({"Gestione.xls", "Salvataggio"}));
    }

    void exportRefusesOddFiles_data()
    {
        QTest::addColumn<OddWorkbook>("odd");
        QTest::addColumn<QString>("says");
        QTest::newRow("FIFO") << OddWorkbook([](const QString &book) {
            QCOMPARE(::mkfifo(QFile::encodeName(book).constData(), 0600), 0);
        }) << "è una coda (FIFO)";
        QTest::newRow("link to a device") << OddWorkbook([](const QString &book) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), book));
        }) << "è un dispositivo";
        QTest::newRow("too large") << OddWorkbook([](const QString &book) {
            QFile f(book);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A 3 GiB sparse file, (3 << 30) bytes.
            QVERIFY(f.resize(qint64(3) << 30));
        }) << "è troppo grande";
    }

    void exportRefusesOddFiles()
    {
        QFETCH(OddWorkbook, odd);
        QFETCH(QString, says);
        QTemporaryDir dir;
        odd(dir.filePath(QStringLiteral("Gestione.xls")));
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer clock;
        clock.start();
        QProcess p;
        // GESTIONE_BINARY is the program's path. --esporta asks for the Anagrafe sheet with no
        // window.
        p.start(QStringLiteral(GESTIONE_BINARY), {"--cartella", dir.path(), "--esporta", "Anagrafe"});
        const bool finished = p.waitForFinished(Deadline);
        // The process is killed on timeout so that it does not outlive the test.
        if (!finished)
            p.kill();
        QVERIFY2(finished, "--esporta hung");
        QVERIFY(clock.elapsed() < Deadline);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // A refused export exits with code 1, and the reason goes to standard error.
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(says), qPrintable(err));
    }

    // A termination signal while the workbook is being read or a message box is open ends the
    // program at once and cleanly: no lock file left, the workbook as it was.
    void signalsEndTheStartAtOnce_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("after");
        // For each signal there are six rows: three delays counted from the launch and three
        // counted from the moment the lock file appears.
        for (int sig : {SIGTERM, SIGINT}) {
            const char *name = sig == SIGTERM ? "SIGTERM" : "SIGINT";
            // Anywhere in the first moments, before main() included.
            for (int ms : {0, 30, 80})
                QTest::addRow("%s %d ms after the launch", name, ms) << sig << false << ms;
            // The lock is taken just before the workbook is read; the refusal's box comes after.
            for (int ms : {0, 50, 1500})
                QTest::addRow("%s %d ms after the lock", name, ms) << sig << true << ms;
        }
    }

    void signalsEndTheStartAtOnce()
    {
        QFETCH(int, signal);
        QFETCH(bool, locked);
        QFETCH(int, after);
        QTemporaryDir dir;
        // Read in full (just under the limit) and then refused with a message box that waits.
        const QString book = workbookPath(dir.path());
        const QString lock = dir.filePath(QStringLiteral(".~lock.Gestione.xls#"));
        QFile f(book);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(WorkbookFile::MaxSize - 4096));
        f.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the message box open without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(GESTIONE_BINARY), {"--cartella", dir.path()});
        QVERIFY(p.waitForStarted());
        // Polls every millisecond, for up to Deadline, until the lock file exists.
        if (locked) {
            QElapsedTimer wait;
            wait.start();
            while (!QFileInfo::exists(lock) && wait.elapsed() < Deadline)
                QTest::qSleep(1);
            QVERIFY(QFileInfo::exists(lock));
        }
        QTest::qSleep(after);
        ::kill(pid_t(p.processId()), signal);
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(p.waitForFinished(Deadline), "the signal did not end the program");
        // The program must end within 3 s of the signal.
        QVERIFY(clock.elapsed() < 3000);
        // Before main() the system's own ending applies, which holds nothing either.
        if (locked) {
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
        }
        QStringList left = entries(dir.path());
        left.removeAll(QStringLiteral("Salvataggio")); // made or not, by the moment
        // No lock file may remain, however early the signal came.
        QCOMPARE(left, QStringList{"Gestione.xls"});
        // The size shows that the workbook was neither truncated nor rewritten.
        QCOMPARE(QFileInfo(book).size(), WorkbookFile::MaxSize - 4096);
    }

    // One copy per workbook, whatever name leads to it: with a copy running in folder A, a start
    // from folder B that reaches the same file is refused and told where the other copy runs.
    void oneCopyPerWorkbookWhateverTheName_data()
    {
        QTest::addColumn<SecondName>("way");
        QTest::addColumn<QString>("alone"); // what B says when A is not running
        // With a hard link, A's workbook has a second name in B. Alone, B refuses to start because
        // a save would separate the two names.
        QTest::newRow("hard link") << SecondName{.make = [](TwoFolders &f) {
            QVERIFY(QDir().mkpath(backupFolderPath(f.b)));
            QCOMPARE(::link(QFile::encodeName(workbookPath(f.a)).constData(),
                            QFile::encodeName(workbookPath(f.b)).constData()),
                     0);
        }} << "ha anche un altro nome (collegamenti fisici)";
        QTest::newRow("linked workbook") << SecondName{.make = [](TwoFolders &f) {
            QVERIFY(QDir().mkpath(backupFolderPath(f.b)));
            QVERIFY(QFile::link(workbookPath(f.a), workbookPath(f.b)));
        }} << QString();
        // B is a symbolic link to A itself, so the lock appears under B's name too.
        QTest::newRow("linked folder")
            << SecondName{.sameFolder = true, .make = [](TwoFolders &f) { QVERIFY(QFile::link(f.a, f.b)); }}
            << QString();
        // If the mount cannot be made, skip is set instead of failing the row, and mountedAt is
        // set only after a successful mount.
        QTest::newRow("bind mount") << SecondName{
            .sameFolder = true, .make = [](TwoFolders &f) {
                QVERIFY(QDir().mkpath(backupFolderPath(f.b)));
                const QByteArray a = QFile::encodeName(f.a), b = QFile::encodeName(f.b);
                if (::getuid() != 0)
                    f.skip = QStringLiteral("a bind mount needs root");
                else if (::mount(a.constData(), b.constData(), nullptr, MS_BIND, nullptr) != 0)
                    f.skip = QStringLiteral("bind mounts are not allowed here");
                else
                    f.mountedAt = b;
            }} << QString();
    }

    void oneCopyPerWorkbookWhateverTheName()
    {
        QFETCH(SecondName, way);
        QFETCH(QString, alone);
        QTemporaryDir base;
        const QString a = base.filePath(QStringLiteral("a")), b = base.filePath(QStringLiteral("b"));
        QVERIFY(QDir().mkpath(backupFolderPath(a)));
        const QString book = workbookPath(a);
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")), book));
        QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray before = fileBytes(book);
        // The destructor detaches the bind mount on every way out of the test, QSKIP and failed
        // checks included. MNT_DETACH unmounts it even while it is busy.
        struct Unmount
        {
            QByteArray at;
            ~Unmount()
            {
                if (!at.isEmpty())
                    ::umount2(at.constData(), MNT_DETACH);
            }
        } unmount;
        TwoFolders folders{a, b};
        way.make(folders);
        // Taken right after make, before any check that may return.
        unmount.at = folders.mountedAt;
        if (QTest::currentTestFailed())
            return;
        if (!folders.skip.isEmpty())
            QSKIP(qPrintable(folders.skip));

        QProcess first;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(GESTIONE_BINARY), {"--cartella", a});
        QVERIFY(first.waitForStarted());
        const QString lock = a + QStringLiteral("/.~lock.Gestione.xls#");
        // A holds the lock once the lock file names a gestione-pid.
        QVERIFY(QTest::qWaitFor([&] { return fileBytes(lock).contains("gestione-pid:"); }, Deadline));
        // The window is up once the workbook is held too.
        QTest::qWait(300);

        // B starts in a child while A is still running. A is stopped with SIGTERM only after B has
        // reported.
        const Run second = startInChild(b, false);
        const qint64 firstPid = first.processId();
        ::kill(pid_t(firstPid), SIGTERM);
        QVERIFY(first.waitForFinished(Deadline));
        QVERIFY2(second.finished && !second.crashed, "the second start hung or crashed");
        QCOMPARE(second.outcome, int(Outcome::AlreadyOpen));
        QCOMPARE(second.messages.size(), 1);
        const QString text = second.messages[0].second;
        QVERIFY2(text.contains("un'altra copia di questo programma"), qPrintable(text));
        // The message must name A's process id and the path of A's workbook.
        QVERIFY2(
            text.contains(QStringLiteral("(processo %1) lavora sull'archivio %2.").arg(firstPid).arg(book)),
            qPrintable(text));
        QCOMPARE(fileBytes(book), before);
        // B gets no lock file of its own, unless B is A's folder under another name.
        QVERIFY(!QFileInfo::exists(b + QStringLiteral("/.~lock.Gestione.xls#")) || way.sameFolder);
        // The SIGTERM end of A leaves no lock file.
        QVERIFY(!QFileInfo::exists(lock));

        // Alone, B starts, except through a second name that a save would separate.
        const Run single = startInChild(b, false);
        // After A has ended, B's start is expected to be Ready, except for a row whose alone text
        // gives the reason for refusing.
        QVERIFY(single.finished && !single.crashed);
        if (alone.isEmpty()) {
            QCOMPARE(single.outcome, int(Outcome::Ready));
        } else {
            QCOMPARE(single.outcome, int(Outcome::Failed));
            QVERIFY2(single.messages.value(0).second.contains(alone),
                     qPrintable(single.messages.value(0).second));
        }
        // Neither start may have changed the workbook's bytes.
        QCOMPARE(fileBytes(book), before);
    }
};

QTEST_GUILESS_MAIN(TestOddFiles)
#include "tst_oddfiles.moc"
