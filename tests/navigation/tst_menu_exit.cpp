// "Esci" on the menu, wired to the run as the program wires it: the orderly stop saves
// what changed since the start, the member screen's text in IV1 included, and lets go of the locks.
// LibreOffice then reads the saved file.

#include "Anagrafe.h"
#include "Avvio.h"
#include "Gestione.h"
#include "ProgramRun.h"
#include "RecordingDialogs.h"
#include "ScreenFactories.h"
#include "SheetLayout.h"
#include "Typing.h"
#include "WorkbookSettings.h"
#include "XPButton.h"
#include "XlsWorkbook.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace gestione;

namespace {

// Clicks at the middle of the button.
void click(XPButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

} // namespace

class TestMenuExit : public QObject
{
    Q_OBJECT

private slots:
    void esciSavesTheMemberScreensTextAndReleasesTheLocks();
};

void TestMenuExit::esciSavesTheMemberScreensTextAndReleasesTheLocks()
{
    // Cleared so the run does not depend on whatever value this variable has in the test's
    // environment.
    qunsetenv("GESTIONE_PASSWORD");
    // The directory and everything in it are removed when the test ends.
    QTemporaryDir dir;
    const QString book = workbookPath(dir.path());
    QVERIFY(QFile::copy(QStringLiteral(GESTIONE_TEST_DATA "/nuovo.xls"), book));
    // Whatever permissions the copy carried, the owner can now write the file, which saving needs.
    QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);

    RecordingDialogs dialogs;
    ProgramRun run(&dialogs);
    QCOMPARE(run.session().load(dir.path()), StartupSession::Outcome::Ready);
    Avvio avvio;
    run.attach(&avvio);
    Gestione *menu = nullptr;
    // Builds the menu as the program does: the real screens, and "Esci" connected to the run's
    // orderly stop. menu is captured by reference so the test gets the pointer.
    avvio.setNextWindowFactory([&] {
        menu = new Gestione;
        ScreenFactories::install(menu, run.store());
        QObject::connect(menu, &Gestione::exitRequested, &run, &ProgramRun::orderlyStop);
        return menu;
    });
    QSignalSpy ended(&run, &ProgramRun::ended);
    avvio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&avvio));
    // "Accetta e continua" on the start-up window calls the factory above.
    click(avvio.XPButton2);
    QVERIFY(menu);
    // The factory creates the menu without a parent, so the test takes ownership.
    std::unique_ptr<Gestione> owner(menu);
    QVERIFY(menu->isVisible());

    // "Tesserati", 123 typed into Text10, the caret leaves it, "Chiudi".
    click(menu->XPButton4);
    auto *screen = qobject_cast<Anagrafe *>(menu->screen(Gestione::Screen::Anagrafe));
    QVERIFY(screen);
    QVERIFY(QTest::qWaitForWindowActive(screen));
    screen->Text10->setFocus();
    screen->Text10->clear();
    test::type(screen->Text10, QStringLiteral("123"));
    // Tab takes the caret out of the field; the test then expects Text10 to be read-only.
    QTest::keyClick(screen->Text10, Qt::Key_Tab);
    QVERIFY(screen->Text10->isReadOnly());
    click(screen->XPButton2);
    QVERIFY(menu->isVisible());
    // Taken while the run is live; the check after the stop expects more than one file here, the
    // workbook and at least one lock.
    const QStringList locked = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    // "Esci": the run must end exactly once, with code 0, and close the store.
    click(menu->XPButton3);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).toInt(), 0);
    QVERIFY(!run.store()->isOpen());
    // Nothing but the workbook is left beside it: the lock files are gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{WorkbookFileName});
    QVERIFY2(locked.size() > 1, "the run held a lock file beside the workbook");

    QFile file(book);
    QVERIFY(file.open(QIODevice::ReadOnly));
    Error error;
    // The saved file is read back with the same password the run uses.
    std::unique_ptr<xls::Workbook> saved = xls::Workbook::load(file.readAll(), workbookPassword(), &error);
    QVERIFY(saved);
    const int anagrafe = saved->sheetIndex(layout::Anagrafe);
    QVERIFY(anagrafe >= 0);
    QCOMPARE(saved->cell(anagrafe, 0, 255), CellValue::fromText(QStringLiteral("123")));
    QVERIFY(dialogs.messages.empty());

    // The other reader of the office's file.
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LO_PEER_PASSWORD"), workbookPassword());
    peer.setProcessEnvironment(env);
    // A separate reader dumps the saved file as JSON; the password goes in through its
    // environment, not on its command line.
    peer.start(QStringLiteral(LO_PEER_PYTHON),
               {QStringLiteral(LO_PEER_SCRIPT), QStringLiteral("dump"), book});
    // Five minutes at most for the external reader to finish.
    QVERIFY(peer.waitForFinished(300000));
    QCOMPARE(peer.exitCode(), 0);
    const QJsonArray sheets = QJsonDocument::fromJson(peer.readAllStandardOutput())["sheets"].toArray();
    QJsonObject iv1;
    // Finds IV1 on the member sheet; if it is missing, iv1 stays empty and the checks below fail.
    for (const QJsonValue &sheet : sheets)
        if (sheet["name"].toString() == layout::Anagrafe)
            for (const QJsonValue &cell : sheet["cells"].toArray())
                if (cell["address"].toString() == QLatin1String("IV1"))
                    iv1 = cell.toObject();
    QCOMPARE(iv1["type"].toString(), QStringLiteral("text"));
    QCOMPARE(iv1["string"].toString(), QStringLiteral("123"));
}

QTEST_MAIN(TestMenuExit)
#include "tst_menu_exit.moc"
