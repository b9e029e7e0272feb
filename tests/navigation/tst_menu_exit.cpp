// "Esci" on the menu, wired to the start-up window as the program wires it:
// the orderly stop saves what changed since the start and lets go of the locks.

#include "Avvio.h"
#include "Gestione.h"
#include "SheetLayout.h"
#include "StartupDialogs.h"
#include "WorkbookSettings.h"
#include "XPButton.h"
#include "XlsWorkbook.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace gestione;

namespace {

struct SilentDialogs : StartupDialogs
{
    QStringList shown;
    void message(const QString &, const QString &text, Icon) override { shown << text; }
    std::optional<QString> askPassword(const QString &, const QString &) override { return std::nullopt; }
};

void click(XPButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

} // namespace

class TestMenuExit : public QObject
{
    Q_OBJECT

private slots:
    void esciSavesTheWorkbookAndReleasesTheLocks();
};

void TestMenuExit::esciSavesTheWorkbookAndReleasesTheLocks()
{
    qunsetenv("GESTIONE_PASSWORD");
    QTemporaryDir dir;
    const QString book = workbookPath(dir.path());
    QVERIFY(QFile::copy(QStringLiteral(GESTIONE_TEST_DATA "/nuovo.xls"), book));
    QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);

    SilentDialogs dialogs;
    Avvio avvio(&dialogs);
    QCOMPARE(avvio.load(dir.path()), StartupSession::Outcome::Ready);
    Gestione *menu = nullptr;
    avvio.setNextWindowFactory([&] {
        menu = new Gestione;
        QObject::connect(menu, &Gestione::exitRequested, &avvio, &Avvio::orderlyStop);
        return menu;
    });
    QSignalSpy ended(&avvio, &Avvio::programEnded);
    avvio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&avvio));
    click(avvio.XPButton2);
    QVERIFY(menu);
    std::unique_ptr<Gestione> owner(menu);
    QVERIFY(menu->isVisible());

    // The member screen's one write, as it will come.
    QVERIFY(avvio.store()->setText(layout::Anagrafe, QStringLiteral("IV1"), QStringLiteral("123")));
    const QStringList locked = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    click(menu->XPButton3);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).toInt(), 0);
    QVERIFY(!avvio.store()->isOpen());
    // Nothing but the workbook is left beside it: the lock files are gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{WorkbookFileName});
    QVERIFY2(locked.size() > 1, "the run held a lock file beside the workbook");

    QFile file(book);
    QVERIFY(file.open(QIODevice::ReadOnly));
    xls::Error error;
    std::unique_ptr<xls::Workbook> saved = xls::Workbook::load(file.readAll(), workbookPassword(), &error);
    QVERIFY(saved);
    const int anagrafe = saved->sheetIndex(layout::Anagrafe);
    QVERIFY(anagrafe >= 0);
    QCOMPARE(saved->displayText(anagrafe, 0, 255), QStringLiteral("123"));
    QVERIFY(dialogs.shown.isEmpty());
}

QTEST_MAIN(TestMenuExit)
#include "tst_menu_exit.moc"
