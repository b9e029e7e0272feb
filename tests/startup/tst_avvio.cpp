// The start-up window on the offscreen platform, wired to the run as main wires it: its controls,
// acceptance, the close box, Image1.
#include "Avvio.h"
#include "ProgramRun.h"
#include "RecordingDialogs.h"
#include "SheetLayout.h"
#include "TestWorkbooks.h"
#include "WorkbookSettings.h"
#include "XPButton.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace gestione;

// The run loaded over the folder and the start-up window wired to it and on screen, as main does it.
struct Started
{
    // The dialogs are declared first because run keeps their address. Members are built in
    // declaration order and destroyed in reverse, so dialogs outlives run.
    RecordingDialogs dialogs;
    ProgramRun run{&dialogs};
    Avvio avvio;
    // The spy is made with the fixture, so it sees every ended emission from load onward. Tests
    // count these emissions and read the first argument of each.
    QSignalSpy ended{&run, &ProgramRun::ended};

    // A failing QCOMPARE or QVERIFY here records the failure and returns from the constructor. The
    // window is then left unattached or unshown, and the test goes on from there.
    explicit Started(const QString &folder)
    {
        QCOMPARE(run.session().load(folder), StartupSession::Outcome::Ready);
        // The window is attached before it is shown, in the same order main uses, so the run is
        // wired to it before any user event can reach it.
        run.attach(&avvio);
        avvio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&avvio));
    }
};

class TestAvvio : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder, m_book;

    // Tests check whether this file exists beside the workbook to tell whether the run still holds
    // the workbook.
    QString lockFile() const { return QDir(m_folder).filePath(QStringLiteral(".~lock.Gestione.xls#")); }

private slots:
    // QtTest calls init before every test function. Replacing the unique_ptr deletes the previous
    // temporary folder, so each test starts from a fresh copy of nuovo.xls.
    void init()
    {
        // Both variables are cleared so that values from the developer's environment cannot change
        // the password or the page that Image1 opens.
        qunsetenv("GESTIONE_PASSWORD");
        qunsetenv("GESTIONE_SITO");
        m_dir = std::make_unique<QTemporaryDir>();
        m_folder = m_dir->path();
        m_book = workbookPath(m_folder);
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("nuovo.xls")), m_book));
        // QFile::copy carries the fixture's permissions over to the copy. Setting owner read and
        // write afterwards lets the run save the workbook even if the fixture is read-only.
        QFile::setPermissions(m_book, QFile::ReadOwner | QFile::WriteOwner);
    }

    void controlsAreThoseOfTheConditions()
    {
        // This window is built without a run and never shown, so only what its constructor sets up
        // is checked.
        Avvio avvio;
        QVERIFY(!avvio.isVisible()); // main shows it, once loaded
        QCOMPARE(avvio.windowTitle(), QStringLiteral("Morvela Lavoratore  Autonomo"));
        QCOMPARE(
            avvio.Text41->toPlainText().split('\n'),
            (QStringList{"Condizioni di utilizzo e di uso del presente applicativo:",
                         "-Chi utilizza il presente applicativo è responsabile del suo ",
                         "uso, anche in caso di perdita dei dati o per la ",
                         "manomissione del database che contiene  i dati ", "elaborati dall'applicativo;",
                         " ", "", "- L'utilizzo del presente applicativo è tacita accettazione ",
                         "della presente: Condizione di utilizzo e d' uso.", ""}));
        QCOMPARE(avvio.XPButton2->Caption(), QString());
        QCOMPARE(avvio.XPButton2->toolTip(), QStringLiteral("Accetta e continua"));
        QCOMPARE(avvio.Label1->text(), QStringLiteral("agg.28-9-2009"));
        QCOMPARE(avvio.Image1->toolTip(), QStringLiteral("Vai al il mio sito !"));
        QVERIFY(!avvio.Image1->pixmap().isNull());
        QVERIFY(!avvio.Label14->text().isEmpty());
        // Every control inside the window.
        for (QWidget *w : {(QWidget *)avvio.Text41, (QWidget *)avvio.XPButton2, (QWidget *)avvio.Label1,
                           (QWidget *)avvio.Image1, (QWidget *)avvio.Label14})
            QVERIFY2(avvio.rect().contains(w->geometry()), qPrintable(w->objectName()));
    }

    void missingWorkbookShowsNoWindow()
    {
        QFile::remove(m_book);
        RecordingDialogs dialogs;
        ProgramRun run(&dialogs);
        // With the workbook removed, load reports NotFound through exactly one dialog message, and
        // the loop below proves that no top-level window was shown.
        QCOMPARE(run.session().load(m_folder), StartupSession::Outcome::NotFound);
        QCOMPARE(dialogs.messages.size(), size_t(1));
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!w->isVisible());
    }

    void acceptingHidesAvvioAndShowsTheNextWindow()
    {
        Started started(m_folder);
        // The structured binding takes references to the fixture's four members in declaration
        // order.
        auto &[dialogs, run, avvio, ended] = started;
        int made = 0;
        QWidget menu;
        menu.setWindowTitle(QStringLiteral("Gestione Brunivo ONLUS"));
        // The factory stands in for the main menu. The counter proves that one acceptance asks for
        // exactly one next window.
        avvio.setNextWindowFactory([&] {
            ++made;
            return &menu;
        });
        // The click is aimed at the button's centre so that the press lands inside it.
        QTest::mouseClick(avvio.XPButton2, Qt::LeftButton, {}, avvio.XPButton2->rect().center());
        QVERIFY(!avvio.isVisible());
        QVERIFY(menu.isVisible());
        QCOMPARE(made, 1);
        QVERIFY(ended.isEmpty());
        // Still holding the workbook and the lock for the screens behind the menu.
        QVERIFY(run.store()->isOpen());
        QCOMPARE(run.store()->text(layout::Anagrafe, QStringLiteral("A1")), QStringLiteral("ID"));
        QVERIFY(QFileInfo::exists(lockFile()));
        // Ending without saving emits ended once and releases the lock that acceptance left in
        // place.
        run.endWithoutSaving();
        QCOMPARE(ended.size(), 1);
        QVERIFY(!QFileInfo::exists(lockFile()));
    }

    void closeBoxSavesTheHeadingsAndEnds()
    {
        const QByteArray before = fileBytes(m_book);
        Started started(m_folder);
        auto &[dialogs, run, avvio, ended] = started;
        // Closing through the QWindow goes the way of the title-bar close box rather than calling
        // the widget's close slot.
        avvio.windowHandle()->close(); // the close box
        QCOMPARE(ended.size(), 1);
        // The first argument of ended is the exit code, 0 for this orderly close.
        QCOMPARE(ended.at(0).at(0).toInt(), 0);
        QVERIFY(!avvio.isVisible());
        QVERIFY(!QFileInfo::exists(lockFile()));
        QVERIFY(!run.store()->isOpen());
        // The saved workbook is reloaded from disk to prove the headings were written: five
        // sheets, and the text at 9,0 of the Utente sheet.
        std::unique_ptr<xls::Workbook> saved = loadFile(m_book);
        QVERIFY(saved);
        QCOMPARE(saved->sheetCount(), 5);
        QCOMPARE(saved->cell(saved->sheetIndex(layout::Utente), 9, 0).toText(),
                 QStringLiteral("Codice IBAN"));
        // The file as it was went to Salvataggio first.
        const QStringList copies = entries(backupFolderPath(m_folder));
        // Exactly one backup exists and it is byte-identical to the file as it was before the run,
        // so the copy was taken before saving.
        QCOMPARE(copies.size(), 1);
        QCOMPARE(fileBytes(backupFolderPath(m_folder) + '/' + copies.at(0)), before);
    }

    void endWithoutSavingLeavesTheFileAsItWas()
    {
        const QByteArray before = fileBytes(m_book);
        Started started(m_folder);
        auto &[dialogs, run, avvio, ended] = started;
        run.endWithoutSaving();
        QVERIFY(!avvio.isVisible());
        // Once the run has ended, orderlyStop, close and a Click must not end it a second time or
        // accept the window.
        run.orderlyStop(); // once ended, nothing more happens
        avvio.close();
        // The signal is emitted directly because a hidden window would not receive a mouse click.
        emit avvio.XPButton2->Click(); // nor is the menu opened
        QVERIFY(!avvio.isAccepted());
        QCOMPARE(ended.size(), 1);
        QCOMPARE(fileBytes(m_book), before);
        // Nothing was saved, so no backup is made either.
        QVERIFY(entries(backupFolderPath(m_folder)).isEmpty());
        QVERIFY(!QFileInfo::exists(lockFile()));
    }

    void image1OpensTheAuthorsPageAndTakesABorder()
    {
        // The URL expected below is this variable's value, so the page Image1 opens is taken from
        // the environment.
        qputenv("GESTIONE_SITO", "https://www.morvela.it/");
        Avvio avvio;
        QList<QUrl> opened;
        // The opener is replaced so no browser starts. It records each URL and reports success.
        avvio.setUrlOpener([&](const QUrl &u) {
            opened << u;
            return true;
        });
        QCOMPARE(avvio.Image1->frameShape(), QFrame::NoFrame);
        // A press alone, with no release, both opens the page and gives the image a one-pixel
        // plain box.
        QTest::mousePress(avvio.Image1, Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl>{QUrl("https://www.morvela.it/")});
        QCOMPARE(avvio.Image1->frameShape(), QFrame::Box);
        QCOMPARE(avvio.Image1->frameShadow(), QFrame::Plain);
        QCOMPARE(avvio.Image1->lineWidth(), 1);
    }
};

// QTEST_MAIN builds a QApplication, which these tests need because they show widgets.
QTEST_MAIN(TestAvvio)
#include "tst_avvio.moc"
