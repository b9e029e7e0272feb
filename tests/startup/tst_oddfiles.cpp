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

constexpr uid_t Nobody = 65534;
constexpr int Deadline = 5000; // ms: the FIFO must not hang us

// Words of the system's own messages in English, which must never reach the operator.
const QStringList English
    = {"No such file",  "Permission denied", "directory",     "Too many levels", "No space",
       "Read-only",     "Disk quota",        "Input/output",  "File too large",  "not writable",
       "Existing file", "symbolic link",     "Unknown error", "Operation not"};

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
    if (::pipe(fds) != 0)
        return {};
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(3);
        if (first)
            first();
        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        const Outcome outcome = session.load(folder);
        if (outcome == Outcome::Ready && then)
            then(session);
        QByteArray out = QByteArray::number(int(outcome));
        session.endWithoutSaving();
        for (const auto &m : dialogs.messages)
            out += '\x1e' + QByteArray::number(int(m.icon)) + '\x1f' + m.text.toUtf8();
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
    for (;;) {
        const qint64 left = Deadline - clock.elapsed();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            run.finished = true;
            break;
        }
        answer.append(buffer, n);
    }
    ::close(fds[0]);
    if (!run.finished)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.ms = clock.elapsed();
    run.crashed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    const QList<QByteArray> parts = answer.split('\x1e');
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
        QString line
            = QStringLiteral("%1 %2 %3 %4").arg(name).arg(st.st_mode, 0, 8).arg(st.st_uid).arg(st.st_size);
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

void chownTree(const QString &path, uid_t uid)
{
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    ::lchown(QFile::encodeName(path).constData(), uid, uid);
    while (it.hasNext())
        ::lchown(QFile::encodeName(it.next()).constData(), uid, uid);
}

} // namespace

class TestOddFiles : public QObject
{
    Q_OBJECT

    const bool m_root = ::getuid() == 0;

private slots:
    void initTestCase() { qunsetenv("GESTIONE_PASSWORD"); }

    void startRefusesOrWarns_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("says");
        const int failed = int(Outcome::Failed), critical = int(Icon::Critical);
        QTest::newRow("FIFO") << "fifo" << failed << critical << "è una coda (FIFO), non un file di dati";
        QTest::newRow("link to a device")
            << "device" << failed << critical << "è un dispositivo, non un file di dati";
        QTest::newRow("directory") << "directory" << failed << critical
                                   << "è una cartella, non un file di dati";
        QTest::newRow("link loop") << "loop" << failed << critical << "troppi collegamenti simbolici";
        QTest::newRow("dangling link")
            << "dangling" << failed << critical << "è un collegamento a un file che non esiste";
        QTest::newRow("unreadable") << "unreadable" << failed << critical << "Gestione.xls: permesso negato.";
        QTest::newRow("too large") << "large" << failed << critical
                                   << "è troppo grande (257 MB, al massimo 256 MB)";
        QTest::newRow("read-only workbook") << "read-only file" << failed << critical
                                            << "Impossibile scrivere in %1/Gestione.xls: permesso negato.";
        QTest::newRow("read-only folder")
            << "read-only folder" << failed << critical << "Impossibile scrivere in %1: permesso negato.";
        QTest::newRow("read-only Salvataggio") << "read-only backups" << failed << critical
                                               << "Impossibile scrivere in %1/Salvataggio: permesso negato.";
        QTest::newRow("folder writable by others")
            << "open folder" << int(Outcome::Ready) << int(Icon::Warning)
            << "può essere modificata da tutti gli utenti";
        QTest::newRow("Salvataggio a link to a shared folder")
            << "linked backups" << failed << critical
            << "Impossibile usare la cartella %1/Salvataggio: è un collegamento a ";
        QTest::newRow("Salvataggio a dangling link")
            << "dangling backups" << failed << critical
            << "Impossibile usare la cartella %1/Salvataggio: è un collegamento a %1/Salvataggio-vecchio, "
               "che non esiste.";
        QTest::newRow("Salvataggio of another user")
            << "foreign backups" << failed << critical
            << "Impossibile usare la cartella %1/Salvataggio: appartiene a un altro utente del computer";
        QTest::newRow("--cartella names a file")
            << "folder is a file" << failed << critical
            << "Impossibile usare la cartella %1: è un file, non una cartella.";
        QTest::newRow("password setting of 16 characters")
            << "long password" << failed << critical
            << "La password indicata in GESTIONE_PASSWORD non si può usare: è troppo lunga (16 caratteri, al "
               "massimo 15";
        QTest::newRow("password setting in Latin-1")
            << "latin-1 password" << failed << critical
            << "La password indicata in GESTIONE_PASSWORD non si può usare: non è un testo valido";
        QTest::newRow("empty foreign lock") << "foreign lock" << int(Outcome::AlreadyOpen) << critical
                                            << "non dice chi l'ha creato (utente sconosciuto); il file "
                                               "appartiene all'utente root";
    }

    void startRefusesOrWarns()
    {
        QFETCH(QString, setup);
        QFETCH(int, outcome);
        QFETCH(int, icon);
        QFETCH(QString, says);
        if ((setup == "foreign lock" || setup == "foreign backups") && !m_root)
            QSKIP("a file of another user can only be made by root");
        QTemporaryDir base;
        ::chmod(QFile::encodeName(base.path()).constData(), 0755);
        const QString folder = base.filePath(QStringLiteral("ufficio"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Salvataggio")));
        const QString book = workbookPath(folder);
        const QByteArray b = QFile::encodeName(book);
        const QString backups = backupFolderPath(folder);
        if (setup == "linked backups" || setup == "dangling backups") {
            const QString shared = base.filePath(QStringLiteral("condivisa"));
            QVERIFY(QDir().mkdir(shared));
            QFile(shared + QStringLiteral("/Gestione_2025-01-01_10-00-00.xls")).open(QIODevice::WriteOnly);
            QVERIFY(QDir(backups).removeRecursively());
            QVERIFY(QFile::link(setup == "linked backups" ? shared : backups + QStringLiteral("-vecchio"),
                                backups));
        }
        if (setup == "folder is a file") {
            QVERIFY(QDir(folder).removeRecursively());
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (setup == "fifo")
            QCOMPARE(::mkfifo(b.constData(), 0600), 0);
        else if (setup == "device")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), book));
        else if (setup == "directory")
            QVERIFY(QDir().mkdir(book));
        else if (setup == "loop")
            QCOMPARE(::symlink("Gestione.xls", b.constData()), 0);
        else if (setup == "dangling")
            QCOMPARE(::symlink("Gestione-vecchio.xls", b.constData()), 0);
        else if (setup == "large") {
            QFile f(book);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(WorkbookFile::MaxSize + 1)); // sparse: nothing to read but its size
        } else {
            QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")), book));
        }
        if (m_root)
            chownTree(folder, Nobody);
        if (setup == "foreign backups")
            QCOMPARE(::lchown(QFile::encodeName(backups).constData(), 0, 0), 0);
        if (setup == "long password")
            qputenv("GESTIONE_PASSWORD", "1234567890123456");
        if (setup == "latin-1 password")
            qputenv("GESTIONE_PASSWORD", "Citt\xE0");
        const QByteArray f = QFile::encodeName(folder);
        const bool copied = QFileInfo(book).isFile() && !QFileInfo(book).isSymLink() && setup != "large";
        if (copied) // never through a link: it would change /dev/zero
            ::chmod(b.constData(), setup == "unreadable" ? 0 : setup == "read-only file" ? 0400 : 0600);
        ::chmod(f.constData(), setup == "read-only folder" ? 0555 : setup == "open folder" ? 0777 : 0700);
        ::chmod(QFile::encodeName(backupFolderPath(folder)).constData(),
                setup == "read-only backups" ? 0555 : 0700);
        if (setup == "foreign lock") {
            QFile lock(folder + QStringLiteral("/.~lock.Gestione.xls#"));
            QVERIFY(lock.open(QIODevice::WriteOnly)); // root's, empty
        }
        const QStringList before = state(folder);

        const Run run = startInChild(folder, m_root);
        qunsetenv("GESTIONE_PASSWORD");
        QVERIFY2(run.finished, "the start hung");
        QVERIFY2(!run.crashed, "the start crashed");
        QVERIFY2(run.ms < Deadline, qPrintable(QString::number(run.ms)));
        QCOMPARE(run.outcome, outcome);
        QCOMPARE(run.messages.size(), 1);
        QCOMPARE(run.messages[0].first, icon);
        const QString text = run.messages[0].second;
        QVERIFY2(text.contains(says.contains("%1") ? says.arg(folder) : says), qPrintable(text));
        for (const QString &word : English)
            QVERIFY2(!text.contains(word, Qt::CaseInsensitive), qPrintable(text));
        QCOMPARE(state(folder), before);
        ::chmod(f.constData(), 0700);
        if (copied)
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
        for (int day = 1; day <= 25; ++day)
            QFile(QStringLiteral("%1/Gestione_2025-01-%2_10-00-00.xls")
                      .arg(shared)
                      .arg(day, 2, 10, QLatin1Char('0')))
                .open(QIODevice::WriteOnly);
        const QString book = workbookPath(folder);
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")), book));
        QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
        const QStringList sharedBefore = state(shared);
        const QByteArray bookBefore = fileBytes(book);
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
        QVERIFY(f.resize(qint64(200) << 20));
        f.close();
        const Run run = startInChild(dir.path(), false, {}, [] {
            // Room for what is already mapped and a little more, not for the file.
            QFile status(QStringLiteral("/proc/self/status"));
            status.open(QIODevice::ReadOnly);
            const QByteArray text = status.readAll();
            const qsizetype at = text.indexOf("VmSize:");
            const rlim_t used
                = rlim_t(
                      text.mid(at + 7, text.indexOf('\n', at) - at - 7).trimmed().split(' ')[0].toLongLong())
                * 1024;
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
        QCOMPARE(entries(dir.path()), QStringList({"Gestione.xls", "Salvataggio"}));
    }

    void exportRefusesOddFiles_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("says");
        QTest::newRow("FIFO") << "fifo"
                              << "è una coda (FIFO)";
        QTest::newRow("link to a device") << "device"
                                          << "è un dispositivo";
        QTest::newRow("too large") << "large"
                                   << "è troppo grande";
    }

    void exportRefusesOddFiles()
    {
        QFETCH(QString, setup);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString book = workbookPath(dir.path());
        if (setup == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(book).constData(), 0600), 0);
        } else if (setup == "device") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), book));
        } else {
            QFile f(book);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(qint64(3) << 30));
        }
        QElapsedTimer clock;
        clock.start();
        QProcess p;
        p.start(QStringLiteral(GESTIONE_BINARY), {"--cartella", dir.path(), "--esporta", "Anagrafe"});
        const bool finished = p.waitForFinished(Deadline);
        if (!finished)
            p.kill();
        QVERIFY2(finished, "--esporta hung");
        QVERIFY(clock.elapsed() < Deadline);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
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
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(GESTIONE_BINARY), {"--cartella", dir.path()});
        QVERIFY(p.waitForStarted());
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
        QVERIFY(clock.elapsed() < 3000);
        // Before main() the system's own ending applies, which holds nothing either.
        if (locked) {
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
        }
        QStringList left = entries(dir.path());
        left.removeAll(QStringLiteral("Salvataggio")); // made or not, by the moment
        QCOMPARE(left, QStringList{"Gestione.xls"});
        QCOMPARE(QFileInfo(book).size(), WorkbookFile::MaxSize - 4096);
    }

    // One copy per workbook, whatever name leads to it: with a copy running in folder A, a start
    // from folder B that reaches the same file is refused and told where the other copy runs.
    void oneCopyPerWorkbookWhateverTheName_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("alone"); // what B says when A is not running
        QTest::newRow("hard link") << "hard link"
                                   << "ha anche un altro nome (collegamenti fisici)";
        QTest::newRow("linked workbook") << "symlink" << QString();
        QTest::newRow("linked folder") << "folder link" << QString();
        QTest::newRow("bind mount") << "bind mount" << QString();
    }

    void oneCopyPerWorkbookWhateverTheName()
    {
        QFETCH(QString, way);
        QFETCH(QString, alone);
        QTemporaryDir base;
        const QString a = base.filePath(QStringLiteral("a")), b = base.filePath(QStringLiteral("b"));
        QVERIFY(QDir().mkpath(backupFolderPath(a)));
        const QString book = workbookPath(a);
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")), book));
        QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray before = fileBytes(book);
        struct Unmount
        {
            QByteArray at;
            ~Unmount()
            {
                if (!at.isEmpty())
                    ::umount2(at.constData(), MNT_DETACH);
            }
        } unmount;
        if (way == "folder link") {
            QVERIFY(QFile::link(a, b));
        } else {
            QVERIFY(QDir().mkpath(backupFolderPath(b)));
            if (way == "hard link") {
                QCOMPARE(::link(QFile::encodeName(book).constData(),
                                QFile::encodeName(workbookPath(b)).constData()),
                         0);
            } else if (way == "symlink") {
                QVERIFY(QFile::link(book, workbookPath(b)));
            } else {
                if (!m_root)
                    QSKIP("a bind mount needs root");
                if (::mount(QFile::encodeName(a).constData(), QFile::encodeName(b).constData(), nullptr,
                            MS_BIND, nullptr)
                    != 0)
                    QSKIP("bind mounts are not allowed here");
                unmount.at = QFile::encodeName(b);
            }
        }

        QProcess first;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(GESTIONE_BINARY), {"--cartella", a});
        QVERIFY(first.waitForStarted());
        const QString lock = a + QStringLiteral("/.~lock.Gestione.xls#");
        QVERIFY(QTest::qWaitFor([&] { return fileBytes(lock).contains("gestione-pid:"); }, Deadline));
        // The window is up once the workbook is held too.
        QTest::qWait(300);

        const Run second = startInChild(b, false);
        const qint64 firstPid = first.processId();
        ::kill(pid_t(firstPid), SIGTERM);
        QVERIFY(first.waitForFinished(Deadline));
        QVERIFY2(second.finished && !second.crashed, "the second start hung or crashed");
        QCOMPARE(second.outcome, int(Outcome::AlreadyOpen));
        QCOMPARE(second.messages.size(), 1);
        const QString text = second.messages[0].second;
        QVERIFY2(text.contains("un'altra copia di questo programma"), qPrintable(text));
        QVERIFY2(
            text.contains(QStringLiteral("(processo %1) lavora sull'archivio %2.").arg(firstPid).arg(book)),
            qPrintable(text));
        QCOMPARE(fileBytes(book), before);
        QVERIFY(!QFileInfo::exists(b + QStringLiteral("/.~lock.Gestione.xls#")) || way == "folder link"
                || way == "bind mount");
        QVERIFY(!QFileInfo::exists(lock));

        // Alone, B starts, except through a second name that a save would separate.
        const Run single = startInChild(b, false);
        QVERIFY(single.finished && !single.crashed);
        if (alone.isEmpty()) {
            QCOMPARE(single.outcome, int(Outcome::Ready));
        } else {
            QCOMPARE(single.outcome, int(Outcome::Failed));
            QVERIFY2(single.messages.value(0).second.contains(alone),
                     qPrintable(single.messages.value(0).second));
        }
        QCOMPARE(fileBytes(book), before);
    }
};

QTEST_GUILESS_MAIN(TestOddFiles)
#include "tst_oddfiles.moc"
