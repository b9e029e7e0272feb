// Kills through the window: a copy that starts, takes the conditions window and closes it (which
// saves), again and again, is killed at a random moment; the workbook is whole every time, and
// nothing is left but what the next start takes over. GESTIONE_WINDOW_KILLS sets the number of
// kills (10 by default; the long runs are made by hand, with QTEST_FUNCTION_TIMEOUT raised).
#include "Avvio.h"
#include "ProgramRun.h"
#include "RecordingDialogs.h"
#include "TestWorkbooks.h"
#include "WorkbookFile.h"
#include "WorkbookSettings.h"
#include "WorkbookStore.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace gestione;

namespace {

// One run of the window: loaded, shown, the marker written, closed by its close box (the save).
bool oneWindow(const QString &folder, const QString &marker, bool sayLoaded = false)
{
    RecordingDialogs dialogs;
    ProgramRun run(&dialogs);
    Avvio avvio;
    if (run.session().load(folder) != StartupSession::Outcome::Ready)
        return false;
    run.attach(&avvio);
    // The kills are aimed at the windows, whatever the child took to get going.
    if (sayLoaded) {
        std::fputs("caricato\n", stdout);
        std::fflush(stdout);
    }
    avvio.show();
    run.store()->setText(QStringLiteral("Anagrafe"), QStringLiteral("IV1"), marker);
    avvio.close();
    return run.hasEnded() && dialogs.messages.empty();
}

} // namespace

class TestWindowCrash : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QMap<QString, QString> m_cells;
    qint64 m_runMs = 0;

private slots:
    void initTestCase()
    {
        qunsetenv("GESTIONE_PASSWORD");
        if (qEnvironmentVariableIsSet("GESTIONE_WINDOW_FOLDER"))
            return;
        QVERIFY(QDir().mkpath(backupFolderPath(m_dir.path())));
        const QString book = workbookPath(m_dir.path());
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")), book));
        QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
        // Once through, so that the shape the start gives is already there.
        QVERIFY(oneWindow(m_dir.path(), QString()));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(oneWindow(m_dir.path(), QString()));
        m_runMs = std::max<qint64>(clock.elapsed(), 1);
        auto wb = loadFile(book);
        QVERIFY(wb);
        m_cells = snapshot(*wb);
        m_cells.remove(QStringLiteral("Anagrafe!R1C256"));
        qInfo("one window, start to close, %lld ms", m_runMs);
    }

    // The child's part: windows one after the other until killed.
    void windowsForever()
    {
        const QString folder = qEnvironmentVariable("GESTIONE_WINDOW_FOLDER");
        if (folder.isEmpty())
            QSKIP("only in the child of killedWindowsLeaveTheWorkbookWhole");
        for (int run = 1;; ++run) {
            if (!oneWindow(folder, QStringLiteral("%1-%2").arg(::getpid()).arg(run), run == 1))
                ::_exit(3);
        }
    }

    void killedWindowsLeaveTheWorkbookWhole()
    {
        if (qEnvironmentVariableIsSet("GESTIONE_WINDOW_FOLDER"))
            QSKIP("the child's part is windowsForever");
        const int rounds = qEnvironmentVariableIsSet("GESTIONE_WINDOW_KILLS")
            ? qEnvironmentVariableIntValue("GESTIONE_WINDOW_KILLS")
            : 10;
        const QString book = workbookPath(m_dir.path());
        const QRegularExpression ours(QStringLiteral("^%1Gestione\\.xls\\.[A-Za-z0-9]{6}$")
                                          .arg(QRegularExpression::escape(WorkbookFile::TemporaryPrefix)));
        int sawNew = 0, leftOurs = 0, leftLocks = 0;
        for (int round = 0; round < rounds; ++round) {
            // A process of its own (this test, running only windowsForever): a fork of a process
            // with threads may hang in the child.
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("GESTIONE_WINDOW_FOLDER"), m_dir.path());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("windowsForever")});
            QVERIFY(child.waitForStarted());
            const pid_t pid = pid_t(child.processId());
            QVERIFY2(
                QTest::qWaitFor([&] { return child.readAllStandardOutput().contains("caricato"); }, 10000)
                    || child.state() != QProcess::Running,
                "the first window did not load");
            QTest::qSleep(int(QRandomGenerator::global()->bounded(3 * m_runMs + 1)));
            ::kill(pid, SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            QVERIFY2(child.exitStatus() == QProcess::CrashExit,
                     "the window stopped by itself: a start or a save failed");

            QStringList left = entries(m_dir.path());
            const QStringList leftovers = left.filter(ours);
            QVERIFY2(leftovers.size() <= 1, qPrintable(leftovers.join(' ')));
            leftOurs += leftovers.size();
            leftLocks += left.removeAll(QStringLiteral(".~lock.Gestione.xls#"));
            for (const QString &name : leftovers)
                left.removeAll(name);
            QVERIFY2(left == QStringList({"Gestione.xls", "Salvataggio"}),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(left.join(' '))));
            auto wb = loadFile(book);
            QVERIFY2(wb, qPrintable(QStringLiteral("round %1: the workbook does not open").arg(round)));
            QMap<QString, QString> cells = snapshot(*wb);
            const QString marker = cells.take(QStringLiteral("Anagrafe!R1C256"));
            sawNew += marker.startsWith(QString::number(pid) + QLatin1Char('-'));
            QVERIFY2(cells == m_cells,
                     qPrintable(QStringLiteral("round %1: the content changed").arg(round)));
            if ((round + 1) % 50 == 0)
                qInfo("%d kills so far: %d new, %d old", round + 1, sawNew, round + 1 - sawNew);
        }
        // The next start takes over what the kills left.
        QVERIFY(oneWindow(m_dir.path(), QStringLiteral("fine")));
        QCOMPARE(entries(m_dir.path()), QStringList({"Gestione.xls", "Salvataggio"}));
        qInfo("%d kills through the window, the workbook whole after each: %d times a save of that copy, "
              "%d times the one before; left for the next start: %d lock files, %d files of a killed save",
              rounds, sawNew, rounds - sawNew, leftLocks, leftOurs);
    }
};

QTEST_MAIN(TestWindowCrash)
#include "tst_windowcrash.moc"
