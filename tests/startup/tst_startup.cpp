// The loading steps, the locks and the stops, without any window: the operator is a recording seam.
#include "RecordingDialogs.h"
#include "SheetLayout.h"
#include "StartupSession.h"
#include "StartupSteps.h"
#include "TestWorkbooks.h"
#include "WorkbookFile.h"
#include "WorkbookHandle.h"
#include "WorkbookLock.h"
#include "WorkbookSettings.h"
#include "WorkbookStore.h"

#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace gestione;
using Outcome = StartupSession::Outcome;
using Icon = Dialogs::Icon;

// The common head of every "already open" message; the lock tests add the specific reason after
// it, so its text, spacing included, must match the session's message exactly.
static QString alreadyOpen()
{
    return QStringLiteral("ERRORE: Risulta che il database Gestione.xls è già aperto\n"
                          " Occorre chiuderlo e  poi si potrà riaprire l'applicazione !");
}

// Each test gets a fresh temporary folder from init() and drives StartupSession through
// RecordingDialogs, which keep the messages shown and the prompts asked instead of opening
// windows.
class TestStartup : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // m_folder is the temporary folder handed to load(); m_book is the workbook path inside it, as
    // workbookPath derives it.
    QString m_folder, m_book;

    // QFile::copy keeps the fixture's permissions. Setting owner read and write lets the session
    // lock and save the copy whatever mode the fixture has.
    void useWorkbook(const QString &fixture)
    {
        QVERIFY(QFile::copy(fixturePath(fixture), m_book));
        QFile::setPermissions(m_book, QFile::ReadOwner | QFile::WriteOwner);
    }
    // The LibreOffice-style lock file name. This program writes its own entries there, and
    // LibreOffice entries are read from it, so both are decoded with LockFileFormat.
    QString lockFile() const { return QDir(m_folder).filePath(QStringLiteral(".~lock.Gestione.xls#")); }
    // One backup is added per save. secondStartReportsNothingAndAddsNoFolder sees 1 after the
    // first run and 2 after the second.
    QStringList backups() const { return entries(backupFolderPath(m_folder)); }

    // A copy of the program itself, started on our folder and holding the workbook.
    std::unique_ptr<QProcess> startOtherCopy()
    {
        // Returns nullptr if the copy does not start or does not take the lock within 10 s;
        // callers QVERIFY the result.
        auto p = std::make_unique<QProcess>();
        p->setProgram(QStringLiteral(GESTIONE_BINARY));
        // --cartella points the copy at this test's folder, so both compete for the same workbook
        // and lock file.
        p->setArguments({QStringLiteral("--cartella"), m_folder});
        // The copy's stderr reaches the test log, which helps when it fails to start.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start();
        if (!p->waitForStarted())
            return nullptr;
        const qint64 pid = p->processId();
        // Polls until the lock file decodes with the child's own pid. A missing, half-written or
        // earlier file fails decode or the pid check, so the wait goes on.
        const bool holds = QTest::qWaitFor(
            [&] {
                LockFileFormat::Entry e;
                return LockFileFormat::decode(fileBytes(lockFile()), &e) && e.gestionePid() == pid;
            },
            10000);
        return holds ? std::move(p) : nullptr;
    }

private slots:
    // Both variables are unset so that a value from the environment, or one left by
    // refusedPassword or authorSite, cannot steer the next test. Replacing m_dir gives a new empty
    // folder each time.
    void init()
    {
        qunsetenv("GESTIONE_PASSWORD");
        qunsetenv("GESTIONE_SITO");
        m_dir = std::make_unique<QTemporaryDir>();
        m_folder = m_dir->path();
        m_book = workbookPath(m_folder);
    }

    // Even when the workbook is missing, the backup folder is created, and it is the only entry.
    // No lock is held afterwards.
    void missingWorkbookSaysSoAndCreatesOnlyTheBackupFolder()
    {
        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        QCOMPARE(session.load(m_folder), Outcome::NotFound);
        QCOMPARE(dialogs.messages.size(), size_t(1));
        QCOMPARE(dialogs.messages[0].text,
                 QStringLiteral("Impossibile eseguire il programma\r\nIl file ") + m_book
                     + QStringLiteral(" non è stato trovato."));
        // An empty title and Icon::None, unlike the failures in failuresEndWithoutWriting, which
        // carry the title "Gestione" and a critical icon.
        QCOMPARE(dialogs.messages[0].title, QString()); // the platform's own
        QCOMPARE(dialogs.messages[0].icon, Icon::None);
        QCOMPARE(entries(m_folder), QStringList{QStringLiteral("Salvataggio")});
        QVERIFY(QFileInfo(backupFolderPath(m_folder)).isDir());
        QVERIFY(!session.holdsLock());
    }

    // Each row gives a lock or owner file name, its bytes, and "whose", the expected wording for
    // who holds the workbook.
    void workbookHeldElsewhere_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("whose");
        // The leading comma leaves the first field empty, and the expected wording then quotes the
        // fields one by one.
        QTest::newRow("LibreOffice lock file")
            << ".~lock.Gestione.xls#"
            << QByteArray(",Mario Rossi,mario,pc-ufficio,12.03.2024 "
                          "09:15,file:///home/mario/.config/libreoffice/4;")
            << "di LibreOffice, che dice: Mario Rossi, mario, pc-ufficio, 12.03.2024 09:15.";
        QTest::newRow("LibreOffice's five fields")
            << ".~lock.Gestione.xls#"
            << QByteArray(
                   "Mario Rossi,mario,pc-ufficio,12.03.2024 09:15,file:///home/mario/.config/libreoffice/4;")
            << "di LibreOffice (Mario Rossi, utente mario sul computer pc-ufficio, dal 12.03.2024 09:15).";
        // Bytes that do not decode still name a holder, as an unknown user, rather than being
        // ignored.
        QTest::newRow("LibreOffice lock file we cannot read")
            << ".~lock.Gestione.xls#" << QByteArray("\x01\x02\x03") << "utente sconosciuto";
        // The explicit length 6 keeps one length byte (5) followed by a five-letter name.
        QTest::newRow("Excel owner file")
            << "~$Gestione.xls" << QByteArray("\x05Mario", 6) << "di Excel, che dice che l'ha aperto Mario.";
        // Prefixing the host name makes it differ from this machine's name, so the pid cannot be
        // checked here and the entry stands. The expected wording stops before the host.
        QTest::newRow("a copy of ours on another computer")
            << ".~lock.Gestione.xls#"
            << LockFileFormat::encode({"Gestione", "mario", "altro-pc-" + QSysInfo::machineHostName(),
                                       "12.03.2024 09:15", "gestione-pid:1"})
            << "copia di questo programma (utente mario sul computer altro-pc-";
    }

    // Python holds an OS-level exclusive lockf on the workbook from another process, with no lock
    // file at all.
    void workbookLockedByAnotherProcess()
    {
        // LibreOffice also locks the document itself with fcntl().
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        // Without python3 the case cannot be set up, so it is skipped rather than failed.
        if (python.isEmpty())
            QSKIP("python3 is needed to hold a lock from another process");
        useWorkbook(QStringLiteral("completo.xls"));
        // The script opens the workbook read-write, locks it, prints "ok" and sleeps 60 s.
        QProcess holder;
        holder.start(python,
                     {QStringLiteral("-c"),
                      QStringLiteral("import fcntl,sys,time\nf=open(sys.argv[1],'rb+')\n"
                                     "fcntl.lockf(f,fcntl.LOCK_EX)\nprint('ok',flush=True)\ntime.sleep(60)"),
                      m_book});
        // Waiting for the "ok" line makes sure the lock is held before load() runs.
        QVERIFY(holder.waitForReadyRead(10000));
        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        const Outcome outcome = session.load(m_folder);
        // The holder is killed straight after load(), before any check can abort the test and
        // leave it sleeping.
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(outcome, Outcome::AlreadyOpen);
        QCOMPARE(dialogs.messages.at(0).text,
                 alreadyOpen() + "\n\nIl file " + m_book
                     + " è bloccato da un altro programma, per esempio LibreOffice.");
        // Being refused by the OS lock leaves no lock file of ours behind.
        QVERIFY(!QFileInfo::exists(lockFile()));
    }

    // The copy must be holding the workbook before this session starts; startOtherCopy waits for
    // that.
    void runningCopyKeepsUsOutAndReleasesOnTermination()
    {
        useWorkbook(QStringLiteral("completo.xls"));
        // Kept to show later that ending on SIGTERM writes nothing to the workbook.
        const QByteArray before = fileBytes(m_book);
        std::unique_ptr<QProcess> other = startOtherCopy();
        QVERIFY(other);
        QVERIFY(QFileInfo::exists(lockFile()));
        LockFileFormat::Entry entry;
        QVERIFY(LockFileFormat::decode(fileBytes(lockFile()), &entry));
        QCOMPARE(entry.gestionePid(), other->processId());
        // Same host, so the recorded pid belongs to a live process here, and the lock is honoured.
        QCOMPARE(entry.host, QSysInfo::machineHostName());

        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        QCOMPARE(session.load(m_folder), Outcome::AlreadyOpen);
        QVERIFY2(dialogs.messages.at(0).text.startsWith(
                     alreadyOpen()
                     + "\n\nIl blocco è di un'altra copia di questo programma su questo computer (utente "),
                 qPrintable(dialogs.messages.at(0).text));
        // A refused start must not remove another copy's lock file.
        QVERIFY(QFileInfo::exists(lockFile())); // still theirs

        // Told to end (a logout): no save, both locks gone.
        ::kill(pid_t(other->processId()), SIGTERM);
        QVERIFY(other->waitForFinished(10000));
        // A normal exit with code 0 shows the copy handled SIGTERM itself rather than being killed
        // by it.
        QCOMPARE(other->exitStatus(), QProcess::NormalExit);
        QCOMPARE(other->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(lockFile()));
        QCOMPARE(fileBytes(m_book), before);
        // Once the copy has gone, this process can open the workbook and take both locks, so the
        // OS lock was released as well.
        WorkbookHandle book;
        QVERIFY(book.open(m_book, WorkbookHandle::Use::Session, nullptr));
        QCOMPARE(WorkbookLock(m_book).acquire(&book), WorkbookLock::Holder::Us);
    }

    // A copy killed without cleanup leaves its lock file behind. The next start must treat it as
    // stale, since the pid is dead on this host.
    void crashedCopyDoesNotBlock()
    {
        useWorkbook(QStringLiteral("completo.xls"));
        std::unique_ptr<QProcess> other = startOtherCopy();
        QVERIFY(other);
        // The lock file stays on disk after SIGKILL.
        other->kill(); // SIGKILL: it cleans up nothing
        QVERIFY(other->waitForFinished(10000));
        QVERIFY(QFileInfo::exists(lockFile()));

        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        QCOMPARE(session.load(m_folder), Outcome::Ready);
        QVERIFY(dialogs.messages.empty());
        LockFileFormat::Entry entry;
        QVERIFY(LockFileFormat::decode(fileBytes(lockFile()), &entry));
        // After the takeover, the lock file is rewritten with this process's pid.
        QCOMPARE(entry.gestionePid(), qint64(::getpid()));
        QVERIFY(session.orderlyStop());
        QVERIFY(!QFileInfo::exists(lockFile()));
    }

    // Pids of stale entries: one of a process that has already exited, and an empty file.
    void staleLockFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QProcess done;
        done.start(QStringLiteral("true"));
        done.waitForFinished();
        // If processId() reads 0 once the process has finished, a large fixed pid stands in for
        // the dead process.
        const qint64 deadPid = done.processId() ? done.processId() : 999999;
        QTest::newRow("dead process on this computer")
            << LockFileFormat::encode({"Gestione", "mario", QSysInfo::machineHostName(), "12.03.2024 09:15",
                                       "gestione-pid:" + QString::number(deadPid)});
        QTest::newRow("empty (crashed while writing it)") << QByteArray();
    }

    // Whatever stale content is present, the start succeeds silently, holds the lock, and removes
    // the file when it ends without saving.
    void staleLockFiles()
    {
        QFETCH(QByteArray, content);
        useWorkbook(QStringLiteral("completo.xls"));
        QFile f(lockFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        QCOMPARE(session.load(m_folder), Outcome::Ready);
        QVERIFY(dialogs.messages.empty());
        QVERIFY(session.holdsLock());
        session.endWithoutSaving();
        QVERIFY(!QFileInfo::exists(lockFile()));
    }

    // The lock file written on a successful load follows LibreOffice's layout, so LibreOffice
    // users see who holds the workbook.
    void lockFileIsLibreOfficesFormatAndHeldWhileRunning()
    {
        useWorkbook(QStringLiteral("completo.xls"));
        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        QCOMPARE(session.load(m_folder), Outcome::Ready);
        const QByteArray bytes = fileBytes(lockFile());
        // Five fields, the last ended by ';', the time as LibreOffice writes it.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^Gestione,[^,]*,[^,]+,\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d,"
                                              "gestione-pid:\\d+;$"))
                .match(QString::fromUtf8(bytes))
                .hasMatch(),
            bytes.constData());
        // A second start in this same process is kept out by the OS lock alone.
        RecordingDialogs second;
        StartupSession other(&second);
        QCOMPARE(other.load(m_folder), Outcome::AlreadyOpen);
        QVERIFY(QFileInfo::exists(lockFile()));
        // Once the first session releases its locks, the same session that was refused can load
        // successfully.
        session.endWithoutSaving();
        QCOMPARE(other.load(m_folder), Outcome::Ready);
    }

    void lockEntriesRoundTrip()
    {
        const LockFileFormat::Entry in{"Rossi, Mario; \\ufficio", "mario", "pc-ufficio", "01.02.2024 08:05",
                                       "gestione-pid:42"};
        const QByteArray bytes = LockFileFormat::encode(in);
        QCOMPARE(
            bytes,
            QByteArray("Rossi\\, Mario\\; \\\\ufficio,mario,pc-ufficio,01.02.2024 08:05,gestione-pid:42;"));
        LockFileFormat::Entry out;
        QVERIFY(LockFileFormat::decode(bytes, &out));
        QCOMPARE(out.name, in.name);
        QCOMPARE(out.gestionePid(), 42);
        // The decoder rejects an entry without the final ';' or with fewer than five fields.
        QVERIFY(!LockFileFormat::decode("a,b,c,d,e,", &out)); // ended by ',' not ';'
        QVERIFY(!LockFileFormat::decode("a,b,c;", &out));
        QVERIFY(LockFileFormat::decode(",Mario,pc,12.03.2024 09:15,file:///home/mario/.config/libreoffice/4;",
                                       &out));
        // A LibreOffice entry has no gestione-pid field, so gestionePid() gives -1.
        QCOMPARE(out.gestionePid(), -1); // LibreOffice's own
    }

    // nuovo.xls holds only Foglio1. The start adds Anagrafe, Fatture, Utilità and Utente, and the
    // orderly stop saves them after backing up the one-sheet file.
    void onlyFoglio1GainsTheFourSheetsAndCloseSavesThem()
    {
        useWorkbook(QStringLiteral("nuovo.xls"));
        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        QCOMPARE(session.load(m_folder), Outcome::Ready);
        QVERIFY(dialogs.messages.empty());
        QVERIFY(session.orderlyStop());
        QVERIFY(!QFileInfo::exists(lockFile()));
        QVERIFY(!session.store()->isOpen());
        QCOMPARE(backups().size(), 1); // the file as it was before
        QCOMPARE(loadFile(backupFolderPath(m_folder) + "/" + backups().at(0))->sheetCount(), 1);

        // Read back from the file.
        std::unique_ptr<xls::Workbook> book = loadFile(m_book);
        QVERIFY(book);
        QStringList names;
        for (int i = 0; i < book->sheetCount(); ++i)
            names << book->sheetName(i);
        QCOMPARE(names, (QStringList{"Foglio1", "Anagrafe", "Fatture", "Utilità", "Utente"}));
        // Reads count+1 cells of the first row. The extra cell must be empty, showing nothing is
        // written past the last heading.
        auto row1 = [&](const QString &sheet, int count) {
            QStringList texts;
            for (int c = 0; c < count + 1; ++c)
                texts << book->cell(book->sheetIndex(sheet), 0, c).toText();
            return texts;
        };
        QCOMPARE(row1("Anagrafe", 16), layout::anagrafeHeadings() << QString());
        QCOMPARE(row1("Fatture", 17), layout::fattureHeadings() << QString());
        QCOMPARE(row1("Utilità", 5), layout::utilitaHeadings() << QString());
        const int utilita = book->sheetIndex(layout::Utilita), utente = book->sheetIndex(layout::Utente);
        // Row 2 of Utilità holds "*" in columns A to E, and column F stays empty.
        for (int c = 0; c < 5; ++c)
            QCOMPARE(book->cell(utilita, 1, c).toText(), QStringLiteral("*"));
        QCOMPARE(book->cell(utilita, 1, 5).toText(), QString());
        // Utente gets its ten labels in A1..A10 and nothing else: A11 is empty and A is the last
        // used column.
        for (int r = 0; r < 10; ++r)
            QCOMPARE(book->cell(utente, r, 0).toText(), layout::utenteLabels().at(r));
        QCOMPARE(book->cell(utente, 10, 0).toText(), QString());
        QCOMPARE(book->lastUsedColumn(utente), 0);
        // The first row is frozen on each added sheet but not on Foglio1, which is sheet 0.
        for (const QString &sheet : layout::sheetsInAddOrder())
            QCOMPARE(book->frozenRows(book->sheetIndex(sheet)), 1);
        QCOMPARE(book->frozenRows(0), 0);
        const int anagrafe = book->sheetIndex(layout::Anagrafe);
        // Columns A to P are Anagrafe's 16 heading columns. Only H, I, J, L, M, N and P are
        // text-formatted.
        for (char col = 'A'; col <= 'P'; ++col)
            QCOMPARE(book->isColumnTextFormat(anagrafe, col - 'A'), QByteArray("HIJLMNP").contains(col));
        // Fitted: the long heading is wider than the default column.
        QVERIFY(book->columnWidth(anagrafe, 1) > book->columnWidth(anagrafe, 6));
    }

    // The start does not require a sheet named Foglio1. The four sheets are still added after the
    // existing ones, in add order.
    void workbookWithoutFoglio1IsAccepted()
    {
        // A workbook whose only sheet has another name.
        std::unique_ptr<xls::Workbook> book = xls::Workbook::createNew();
        Error e;
        QVERIFY(book->addWorksheet(QStringLiteral("Dati"), &e) >= 0);
        QVERIFY(WorkbookFile::write(*book, m_book, TestPassword, &e));
        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        QCOMPARE(session.load(m_folder), Outcome::Ready);
        QVERIFY(dialogs.messages.empty());
        QCOMPARE(session.store()->sheetNames().mid(2),
                 (QStringList{"Anagrafe", "Fatture", "Utilità", "Utente"}));
    }

    // Only the cells the start writes may change. Every other cell's text and format must survive
    // the load-and-save.
    void changedHeadingsAreRestoredAndNothingElseChanges()
    {
        // ricco.xls: Anagrafe!B1 changed by the office, Utilità row 2 overwritten, formulas, formats, a sixth
        // sheet.
        useWorkbook(QStringLiteral("ricco.xls"));
        std::unique_ptr<xls::Workbook> original = loadFile(m_book);
        QVERIFY(original);
        // Maps keys such as "Anagrafe!R1C2" (one-based row and column) to "text|format".
        QMap<QString, QString> expected = snapshot(*original);
        // Checks that the fixture really differs in Anagrafe B1, so the restore can be observed.
        QVERIFY(expected.value("Anagrafe!R1C2") != "Ragione Sociale/Cognome Nome|General");

        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        QCOMPARE(session.load(m_folder), Outcome::Ready);
        QVERIFY(session.orderlyStop());
        QVERIFY(dialogs.messages.empty());

        std::unique_ptr<xls::Workbook> saved = loadFile(m_book);
        QVERIFY(saved);
        const QMap<QString, QString> after = snapshot(*saved);
        QCOMPARE(saved->cell(saved->sheetIndex("Anagrafe"), 0, 1).toText(),
                 QStringLiteral("Ragione Sociale/Cognome Nome"));
        for (int c = 0; c < 5; ++c)
            QCOMPARE(saved->cell(saved->sheetIndex("Utilità"), 1, c).toText(), QStringLiteral("*"));
        // Every cell the start does not write reads as before, format included.
        QStringList written;
        // The keys the start writes: the first-row headings of three sheets, row 2 A..E of
        // Utilità, and A1..A10 of Utente.
        for (auto [sheet, count] : {std::pair{"Anagrafe", 16}, {"Fatture", 17}, {"Utilità", 5}})
            for (int c = 1; c <= count; ++c)
                written << QStringLiteral("%1!R1C%2").arg(sheet).arg(c);
        for (int c = 1; c <= 5; ++c)
            written << QStringLiteral("Utilità!R2C%1").arg(c);
        for (int r = 1; r <= 10; ++r)
            written << QStringLiteral("Utente!R%1C1").arg(r);
        // The text columns of Anagrafe take "@" as a whole, existing cells included.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // The one-based columns 8, 9, 10, 12, 13, 14 and 16 are H, I, J, L, M, N and P. Their
            // expected format becomes "@" while their text is kept.
            for (int col : {8, 9, 10, 12, 13, 14, 16}) {
                if (it.key().startsWith("Anagrafe!") && it.key().endsWith(QStringLiteral("C%1").arg(col)))
                    it.value() = it.value().section('|', 0, 0) + "|@";
            }
        }
        // Written keys are dropped from both maps, so only the untouched cells are compared.
        QMap<QString, QString> rest = after;
        for (const QString &key : written) {
            rest.remove(key);
            expected.remove(key);
        }
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(rest.value(it.key()) == it.value(),
                     qPrintable(it.key() + ": " + it.value() + " -> " + rest.value(it.key())));
        // The same keys on both sides: no cell appeared or vanished.
        QCOMPARE(rest.keys(), expected.keys());
        // More than 30 cells remain, so the comparison covers real content.
        QVERIFY(rest.size() > 30);
    }

    // A second start on an already complete workbook shows no message and asks nothing. It adds
    // only one backup per run: 1, then 2.
    void secondStartReportsNothingAndAddsNoFolder()
    {
        useWorkbook(QStringLiteral("completo.xls"));
        for (int run = 1; run <= 2; ++run) {
            RecordingDialogs dialogs;
            StartupSession session(&dialogs);
            QCOMPARE(session.load(m_folder), Outcome::Ready);
            QVERIFY(session.orderlyStop());
            QVERIFY(dialogs.messages.empty() && dialogs.prompts.isEmpty());
            QCOMPARE(entries(m_folder), (QStringList{"Gestione.xls", "Salvataggio"}));
            QCOMPARE(backups().size(), run);
        }
    }

    // "typed" lists the answers in order and "asked" the expected number of prompts. An empty
    // answer counts as a try. A correct fourth answer must never be reached once three have
    // failed.
    void refusedPassword_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("asked");
        QTest::newRow("right at the first try") << QStringList{TestPassword} << Outcome::Ready << 1;
        QTest::newRow("right at the third") << QStringList{"x", "", TestPassword} << Outcome::Ready << 3;
        QTest::newRow("wrong three times")
            << QStringList{"x", "y", "z", TestPassword} << Outcome::Failed << 3;
        QTest::newRow("cancelled") << QStringList{RecordingDialogs::Cancel} << Outcome::Cancelled << 1;
    }

    void refusedPassword()
    {
        QFETCH(QStringList, typed);
        QFETCH(Outcome, outcome);
        QFETCH(int, asked);
        useWorkbook(QStringLiteral("completo.xls"));
        const QByteArray before = fileBytes(m_book);
        // Set to a value that is not the workbook's. The last check shows the session leaves this
        // variable as it found it.
        qputenv("GESTIONE_PASSWORD", "Vecchia1");
        RecordingDialogs dialogs;
        dialogs.answers = typed;
        StartupSession session(&dialogs);
        QCOMPARE(session.load(m_folder), outcome);
        QCOMPARE(dialogs.prompts.size(), asked);
        if (outcome == Outcome::Ready) {
            QVERIFY(dialogs.messages.empty());
            QVERIFY(session.orderlyStop());
            // After a successful prompt the workbook is saved with the password that was typed.
            QVERIFY(loadFile(m_book, TestPassword)); // saved with the typed password
        } else {
            // Three wrong answers end in one critical message about the password; cancelling ends
            // silently.
            QCOMPARE(dialogs.messages.size(), size_t(outcome == Outcome::Failed ? 1 : 0));
            if (outcome == Outcome::Failed) {
                QVERIFY(dialogs.messages[0].text.contains("password"));
                QCOMPARE(dialogs.messages[0].icon, Icon::Critical);
            }
            QCOMPARE(fileBytes(m_book), before);
            // After a refusal, the workbook and the backup folder are the only entries, so no lock
            // file is left.
            QCOMPARE(entries(m_folder), (QStringList{"Gestione.xls", "Salvataggio"}));
        }
        QCOMPARE(qgetenv("GESTIONE_PASSWORD"), QByteArray("Vecchia1")); // the typed one is kept nowhere
    }

    void failuresEndWithoutWriting_data()
    {
        // "setup" picks the broken state; "mentions" is a word the single error message must
        // contain.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("backup folder cannot be made") << "Salvataggio is a file"
                                                      << "Salvataggio";
        QTest::newRow("not a workbook") << "garbage workbook"
                                        << "Salvataggio";
    }

    void failuresEndWithoutWriting()
    {
        QFETCH(QString, setup);
        QFETCH(QString, mentions);
        // The workbook is 4096 'x' bytes, which cannot be read as a workbook.
        if (setup == "garbage workbook") {
            QFile f(m_book);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        } else {
            useWorkbook(QStringLiteral("completo.xls"));
            // An empty file where the backup folder should be, so the folder cannot be created.
            QFile f(backupFolderPath(m_folder));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QStringList before = entries(m_folder);
        const QByteArray bytes = fileBytes(m_book);
        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        QCOMPARE(session.load(m_folder), Outcome::Failed);
        QCOMPARE(dialogs.messages.size(), size_t(1));
        QCOMPARE(dialogs.messages[0].title, QStringLiteral("Gestione"));
        QCOMPARE(dialogs.messages[0].icon, Icon::Critical);
        QVERIFY2(dialogs.messages[0].text.contains(mentions), qPrintable(dialogs.messages[0].text));
        QCOMPARE(fileBytes(m_book), bytes);
        // Salvataggio is left out of both lists, since the start may create it. What remains must
        // match, so no lock file is left.
        QStringList now = entries(m_folder);
        now.removeAll("Salvataggio");
        QStringList was = before;
        was.removeAll("Salvataggio");
        QCOMPARE(now, was); // no lock file left behind
    }

    // The load succeeds, but the save at the stop fails. It is reported, the workbook keeps its
    // bytes, and the lock file still goes.
    void failedSaveAtTheStopIsReportedAndStillReleases()
    {
        useWorkbook(QStringLiteral("completo.xls"));
        const QByteArray before = fileBytes(m_book);
        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        QCOMPARE(session.load(m_folder), Outcome::Ready);
        // The backup copy cannot be made, so the save is refused.
        QVERIFY(QDir(backupFolderPath(m_folder)).removeRecursively());
        // orderlyStop() returns false when the save is refused.
        QVERIFY(!session.orderlyStop());
        QCOMPARE(dialogs.messages.size(), size_t(1));
        QVERIFY(dialogs.messages[0].text.contains("non sono state salvate"));
        QCOMPARE(fileBytes(m_book), before);
        QVERIFY(!QFileInfo::exists(lockFile()));
    }

    // "setting" is put in GESTIONE_SITO when not empty; "opened" is the address expected back.
    void authorSite_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QString>("opened");
        QTest::newRow("not set") << QByteArray() << startup::DefaultAuthorSite;
        // Surrounding spaces are trimmed from an https setting.
        QTest::newRow("https") << QByteArray(" https://www.morvela.it/gestione ")
                               << "https://www.morvela.it/gestione";
        // A file address or text that is not an address falls back to the default site.
        QTest::newRow("a local file") << QByteArray("file:///etc/passwd") << startup::DefaultAuthorSite;
        QTest::newRow("not an address") << QByteArray("sito di Morvela") << startup::DefaultAuthorSite;
    }

    void authorSite()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QString, opened);
        // An empty setting leaves the variable unset, as init() left it.
        if (!setting.isEmpty())
            qputenv("GESTIONE_SITO", setting);
        QCOMPARE(startup::authorSite(), QUrl(opened));
    }
};

// Runs with a non-GUI application object; every dialog goes through RecordingDialogs, so no
// display is needed.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
