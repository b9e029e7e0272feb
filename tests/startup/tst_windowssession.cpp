// What only Windows has, at the start and at the end of a run. The end of the session (log-off,
// shut-down) reaching a running copy: the messages go to every top-level window of the program, as
// Windows (and wine's `wineboot --end-session`) sends them; the session is then saved as at "Esci" (the
// old workbook backed up, the new one in its place) and the lock released before the program ends.
// Another program holding the workbook as Excel does (its share mode) keeps the start out, and the
// message says who, as far as anything tells.
#include "RecordingDialogs.h"
#include "StartupSession.h"
#include "TestFiles.h"
#include "WorkbookFile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

using namespace gestione;

namespace {

struct Windows
{
    DWORD pid;
    std::vector<HWND> all;
    bool visible = false;
};

BOOL CALLBACK collect(HWND window, LPARAM into)
{
    auto *found = reinterpret_cast<Windows *>(into);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == found->pid) {
        found->all.push_back(window);
        found->visible = found->visible || ::IsWindowVisible(window);
    }
    return TRUE;
}

Windows windowsOf(qint64 pid)
{
    Windows found{DWORD(pid), {}};
    ::EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
    return found;
}

// What the system does: the question to every window, then the end to every window.
void endTheSession(const Windows &windows)
{
    DWORD_PTR answer = 0;
    for (HWND window : windows.all)
        ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 5000, &answer);
    for (HWND window : windows.all)
        ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 30000, &answer);
}

} // namespace

class TestWindowsSession : public QObject
{
    Q_OBJECT

private slots:
    void sessionEndSavesAndReleases()
    {
        // wine without a display makes no windows at all, the program's neither.
        const HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                             nullptr, nullptr);
        if (!probe)
            QSKIP("no window can be made here (wine without a display), and the end of the session is "
                  "sent to windows: run with DISPLAY set");
        ::DestroyWindow(probe);
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("Gestione.xls"));
        Error error;
        QVERIFY2(WorkbookFile::create(book, TestPassword, &error), qPrintable(error.message));
        const QByteArray before = fileBytes(book);

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Its own windows, as at the office: the end of the session goes to top-level windows.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("GESTIONE_PASSWORD"), TestPassword);
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(GESTIONE_BINARY), {QStringLiteral("--cartella"), dir.path()});
        QVERIFY(program.waitForStarted(30000));
        // The conditions on screen: the run is wired and the session loaded.
        Windows windows;
        QTRY_VERIFY_WITH_TIMEOUT((windows = windowsOf(program.processId())).visible, 60000);
        const QString lockFile = dir.filePath(QStringLiteral(".~lock.Gestione.xls#"));
        QVERIFY(QFileInfo::exists(lockFile));

        endTheSession(windows);
        QVERIFY(program.waitForFinished(30000));
        QVERIFY(!QFileInfo::exists(lockFile));
        // Saved: the old workbook in Salvataggio, a new one (newly encrypted) in its place.
        const QStringList backups = entries(dir.filePath(QStringLiteral("Salvataggio")));
        QCOMPARE(backups.size(), 1);
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("Salvataggio/") + backups.first())), before);
        QVERIFY(fileBytes(book) != before);
        QCOMPARE(entries(dir.path()), QStringList({"Gestione.xls", "Salvataggio"}));
    }

    void anotherProgramsHoldIsSaid_data()
    {
        QTest::addColumn<QByteArray>("excelOwnerFile"); // empty: none beside the workbook
        QTest::addColumn<QString>("said");
        // The Restart Manager names the program on a real Windows; wine's says nothing.
        QTest::newRow("nothing tells") << QByteArray() << QStringLiteral("(sconosciuto)|Lo tiene aperto: ");
        // The short form: the name's length, then the name (the long form's length at 54 is none).
        QByteArray owner(165, ' ');
        owner[0] = 5;
        owner[54] = owner[55] = 0;
        owner.replace(1, 5, "Piera");
        QTest::newRow("Excel's owner file")
            << owner << QStringLiteral("di Excel, che dice che l'ha aperto Piera");
    }

    void anotherProgramsHoldIsSaid()
    {
        QFETCH(QByteArray, excelOwnerFile);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("Gestione.xls"));
        Error error;
        QVERIFY2(WorkbookFile::create(book, TestPassword, &error), qPrintable(error.message));
        if (!excelOwnerFile.isEmpty()) {
            QFile owner(dir.filePath(QStringLiteral("~$Gestione.xls")));
            QVERIFY(owner.open(QIODevice::WriteOnly) && owner.write(excelOwnerFile) == excelOwnerFile.size());
        }
        // As Excel holds a workbook it edits: reading and writing, others may only read.
        const HANDLE held
            = ::CreateFileW(book.toStdWString().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        const QByteArray before = fileBytes(book);

        RecordingDialogs dialogs;
        StartupSession session(&dialogs);
        QCOMPARE(session.load(dir.path()), StartupSession::Outcome::AlreadyOpen);
        ::CloseHandle(held);
        QVERIFY(!dialogs.messages.empty());
        const QString text = dialogs.messages.back().text;
        qInfo("%s", qPrintable(text));
        QVERIFY2(text.contains(QRegularExpression(said)), qPrintable(text));
        QCOMPARE(fileBytes(book), before);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral(".~lock.Gestione.xls#"))));
    }
};

QTEST_GUILESS_MAIN(TestWindowsSession)
#include "tst_windowssession.moc"
