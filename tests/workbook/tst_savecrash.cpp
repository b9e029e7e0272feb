// A save killed at any moment leaves the workbook whole, old or new, and no stray file but its own.
// GESTIONE_CRASH_ROUNDS sets the number of kills (20 by default; the long runs are made by hand, with
// QTEST_FUNCTION_TIMEOUT raised above its 300 s).
#include "MemberWorkbook.h"
#include "TestFiles.h"
#include "TestWorkbooks.h"
#include "WorkbookFile.h"
#include "WorkbookStore.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace gestione;

namespace {

const QString Marker = QStringLiteral("IV1"); // Anagrafe's cell of the membership window

// Opens the workbook and saves it again and again, each time with its process id and the next number
// in the marker.
[[noreturn]] void saveForever(const QString &path, const QString &backups, int opened)
{
    WorkbookStore store;
    store.setBackupFolder(backups);
    if (!store.open(path, TestPassword))
        ::_exit(2);
    // The kills are aimed at the saves, whatever the open took.
    const char ready = 1;
    if (::write(opened, &ready, 1) != 1)
        ::_exit(2);
    for (int round = 1;; ++round) {
        store.setText(QStringLiteral("Anagrafe"), Marker, QStringLiteral("%1-%2").arg(::getpid()).arg(round));
        if (!store.save())
            ::_exit(3);
    }
}

} // namespace

class TestSaveCrash : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_book, m_backups;
    QMap<QString, QString> m_cells;
    qint64 m_saveMs = 0;
    bool m_unnamedBackups = false;

private slots:
    void initTestCase()
    {
        m_book = m_dir.filePath(QStringLiteral("Gestione.xls"));
        m_backups = m_dir.filePath(QStringLiteral("Salvataggio"));
        QVERIFY(QDir().mkpath(m_backups));
        Error e;
        QVERIFY2(bench::writeMemberWorkbook(m_book, 3000, TestPassword, &e), qPrintable(e.message));
        auto book = loadFile(m_book);
        QVERIFY(book);
        m_cells = snapshot(*book);
        // How long a save takes here, so that the kills fall inside the saves.
        WorkbookStore store;
        QVERIFY(store.open(m_book, TestPassword));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(store.save(&e));
        m_saveMs = std::max<qint64>(clock.elapsed(), 1);
        // Asked of the file system here, not of the program: where it makes files without a name, a
        // backup must leave nothing.
        const int unnamed = ::open(QFile::encodeName(m_backups).constData(), O_TMPFILE | O_RDWR, 0600);
        m_unnamedBackups = unnamed >= 0;
        if (unnamed >= 0)
            ::close(unnamed);
        qInfo("save %lld ms; backups %s while written", m_saveMs, m_unnamedBackups ? "unnamed" : "named");
    }

    void killedSavesLeaveTheWorkbookWhole()
    {
        const int rounds = qEnvironmentVariableIsSet("GESTIONE_CRASH_ROUNDS")
            ? qEnvironmentVariableIntValue("GESTIONE_CRASH_ROUNDS")
            : 20;
        const QRegularExpression dated(
            QStringLiteral("^Gestione_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\.xls$"));
        // A save or a backup killed before its rename leaves its own file being written, whole or not.
        const QRegularExpression ours(QStringLiteral("^%1Gestione\\.xls\\.[A-Za-z0-9]{6}$")
                                          .arg(QRegularExpression::escape(WorkbookFile::TemporaryPrefix)));
        int sawNew = 0, leftOurs = 0;
        for (int round = 0; round < rounds; ++round) {
            int opened[2];
            QCOMPARE(::pipe(opened), 0);
            const pid_t pid = ::fork();
            if (pid == 0)
                saveForever(m_book, m_backups, opened[1]);
            QVERIFY(pid > 0);
            ::close(opened[1]);
            char ready = 0;
            const bool open = ::read(opened[0], &ready, 1) == 1;
            ::close(opened[0]);
            QVERIFY2(open, "the saver could not open the workbook");
            // Anywhere within the next few saves.
            QTest::qSleep(int(QRandomGenerator::global()->bounded(4 * m_saveMs + 1)));
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            QVERIFY2(WIFSIGNALED(status), "the saver stopped by itself: it failed");

            // At most the file of the save that was killed: the saves before it cleared theirs.
            QStringList left = entries(m_dir.path());
            const QStringList leftovers = left.filter(ours);
            QVERIFY2(leftovers.size() <= 1, qPrintable(leftovers.join(' ')));
            for (const QString &name : leftovers)
                left.removeAll(name);
            leftOurs += leftovers.size();
            QVERIFY2(left == QStringList({"Gestione.xls", "Salvataggio"}),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(left.join(' '))));
            // In Salvataggio only dated copies where a backup is written without a name until it is
            // whole; elsewhere at most the file of the backup that was killed, as beside the workbook.
            QStringList copies = entries(m_backups);
            const QStringList backupLeftovers = copies.filter(ours);
            QVERIFY2(backupLeftovers.size() <= (m_unnamedBackups ? 0 : 1),
                     qPrintable(backupLeftovers.join(' ')));
            for (const QString &name : backupLeftovers)
                copies.removeAll(name);
            for (const QString &copy : copies)
                QVERIFY2(dated.match(copy).hasMatch(), qPrintable(copy));
            auto book = loadFile(m_book);
            QVERIFY2(book, qPrintable(QStringLiteral("round %1: the workbook does not open").arg(round)));
            QMap<QString, QString> cells = snapshot(*book);
            const QString marker = cells.take(QStringLiteral("Anagrafe!R1C256"));
            QVERIFY2(marker.isEmpty()
                         || QRegularExpression(QStringLiteral("^\\d+-\\d+\\|")).match(marker).hasMatch(),
                     qPrintable(marker));
            // New when this round's saver finished a save before the kill, else the old one.
            sawNew += marker.startsWith(QString::number(pid) + QLatin1Char('-'));
            QVERIFY2(cells == m_cells,
                     qPrintable(QStringLiteral("round %1: the content changed").arg(round)));
            if ((round + 1) % 100 == 0)
                qInfo("%d kills so far: %d new, %d old, %d files of ours left", round + 1, sawNew,
                      round + 1 - sawNew, leftOurs);
        }
        qInfo("%d kills, the workbook whole after each: %d times the new version, %d times the old; "
              "%d times the file of the killed save left for the next one to clear",
              rounds, sawNew, rounds - sawNew, leftOurs);
    }
};

QTEST_GUILESS_MAIN(TestSaveCrash)
#include "tst_savecrash.moc"
