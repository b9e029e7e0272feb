// The main menu, the membership window and the way windows hand over.

#include "Anagrafe.h"
#include "FieldBehaviours.h"
#include "Gestione.h"
#include "Intestazione.h"
#include "RecordingDialogs.h"
#include "ScreenFactories.h"
#include "Tesseramento.h"
#include "WorkbookStore.h"
#include "XPButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtTest>

using namespace gestione;

namespace {

void click(XPButton *b)
{
    // A hidden or disabled button would take the click and do nothing, so the helper checks first;
    // a failure is recorded and the click skipped.
    QVERIFY2(b->isVisible() && b->isEnabled(), qPrintable(b->objectName()));
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
}

// The visible top-level windows, so a test can check which windows are on screen after a step.
QWidgetList visibleWindows()
{
    QWidgetList out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            out << w;
    return out;
}

// A stand-in for a data-entry screen: a window whose own close button hides it and shows the menu
// again.
struct FakeScreen
{
    // Counts factory calls; the flow test expects one, since a screen is built once and then
    // reused.
    int made = 0;
    // QPointer turns null if the window is deleted, so a stale pointer cannot be followed.
    QPointer<QWidget> window;
    QPointer<XPButton> close;

    Gestione::ScreenFactory factory()
    {
        // The lambda captures this, so it counts and records into this FakeScreen.
        return [this](Gestione *menu) {
            ++made;
            auto *w = new QWidget;
            auto *b = new XPButton(w);
            b->setCaption(QStringLiteral("Chiudi"));
            b->setGeometry(10, 10, 100, 30);
            // Gives the flow test a field to type into and find again later.
            new QLineEdit(w);
            QObject::connect(b, &XPButton::Click, w, &QWidget::hide);
            // Clicking the close button hides the window and shows the menu again, like a real
            // screen's way back.
            QObject::connect(b, &XPButton::Click, menu, &Gestione::showMenu);
            window = w;
            close = b;
            return w;
        };
    }
};

// The menu on screen with the program's screens, its notices recorded; fakes in place of the two
// data-entry screens.
struct Menu
{
    // Declared before the menu, so it is built first and destroyed after it; install hands it to
    // the screens.
    WorkbookStore store;
    Gestione menu;
    RecordingDialogs dialogs;
    FakeScreen anagrafe;
    FakeScreen intestazione;

    Menu()
    {
        ScreenFactories::install(&menu, &store);
        menu.setDialogs(&dialogs);
        // Set after install, so these fakes take the place of what install set for these two
        // screens.
        menu.setScreenFactory(Gestione::Screen::Anagrafe, anagrafe.factory());
        menu.setScreenFactory(Gestione::Screen::Intestazione, intestazione.factory());
        // Every Menu starts with the menu shown and active, as after start-up.
        menu.showMenu();
        QVERIFY(QTest::qWaitForWindowActive(&menu));
    }

    // Looks the button up by object name; returns nullptr when there is none.
    XPButton *button(const QString &name) const { return menu.findChild<XPButton *>(name); }
};

} // namespace

class TestNavigation : public QObject
{
    Q_OBJECT

private slots:
    void buttonsAfterActivation_data();
    void buttonsAfterActivation();
    void noticesLeaveTheMenuAsItWas_data();
    void noticesLeaveTheMenuAsItWas();
    void noticeIsAPlainMessageBox();
    void causaliThenAnotherWindowAndBack();
    void windowFlow_data();
    void windowFlow();
    void leavingShowsTheMenuBeforeHiding_data();
    void leavingShowsTheMenuBeforeHiding();
    void screenWithoutFactoryDoesNothing();
    void menuCloseBoxDoesNothing();
    void tabFollowsTheScreen();
    void esciAsksForTheOrderlyStop();
    void tesseramentoWindow();
    void everyControlIsNamed();
    void clocks_data();
    void clocks();
};

// Rows: object name, caption, tooltip, and whether the button is enabled after showMenu. The
// caption "Rendiconto " keeps its trailing blank.
void TestNavigation::buttonsAfterActivation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("XPButton1") << "XPButton1"
                               << "Gestione"
                               << "Impostazioni/Causali" << true;
    QTest::newRow("XPButton2") << "XPButton2"
                               << "Tesseramento"
                               << "" << true;
    QTest::newRow("XPButton3") << "XPButton3"
                               << "Esci"
                               << "Chiudi" << true;
    QTest::newRow("XPButton4") << "XPButton4"
                               << "Tesserati"
                               << "" << true;
    QTest::newRow("XPButton5") << "XPButton5"
                               << "Utente"
                               << "Dati Anagrafici Utente" << true;
    QTest::newRow("XPButton6") << "XPButton6"
                               << "Rendiconto "
                               << "Inserisci nuove Voci" << true;
    QTest::newRow("XPButton7") << "XPButton7"
                               << ""
                               << "Invia alla stampante" << false;
    QTest::newRow("XPButton8") << "XPButton8"
                               << "Causali"
                               << "Gestione Incassi" << true;
    QTest::newRow("XPButton9") << "XPButton9"
                               << "Stampe"
                               << "Manutenzione" << true;
    QTest::newRow("XPButton10") << "XPButton10"
                                << ""
                                << "Invia alla stampante" << false;
    QTest::newRow("Command1") << "Command1"
                              << "Inserisci"
                              << "" << false;
    QTest::newRow("Command9") << "Command9"
                              << "Modifica"
                              << "" << false;
    QTest::newRow("Command13") << "Command13"
                               << "&Stampa"
                               << "" << false;
    QTest::newRow("Command3") << "Command3"
                              << "&Pulisci"
                              << "" << false;
    QTest::newRow("Command2") << "Command2"
                              << "&Esci"
                              << "" << true;
}

void TestNavigation::buttonsAfterActivation()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, toolTip);
    QFETCH(bool, enabled);

    Menu m;
    XPButton *b = m.button(name);
    QVERIFY(b);
    QCOMPARE(b->Caption(), caption);
    QCOMPARE(b->toolTip(), toolTip);
    QCOMPARE(b->ColorScheme(), 1);
    QVERIFY(b->ShowFocusRect());
    QCOMPARE(b->Enabled(), enabled);

    // Every later activation does the same, whatever was enabled meanwhile.
    for (XPButton *any : m.menu.findChildren<XPButton *>())
        any->setEnabled(true);
    m.menu.hide();
    m.menu.showMenu();
    QCOMPARE(b->Enabled(), enabled);
    QVERIFY(m.menu.Frame4->isHidden());
    QCOMPARE(m.menu.windowTitle(), QStringLiteral("Gestione Brunivo ONLUS"));
}

void TestNavigation::noticesLeaveTheMenuAsItWas_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Gestione") << "XPButton1";
    QTest::newRow("Rendiconto ") << "XPButton6";
    QTest::newRow("Stampe") << "XPButton9";
}

// The causali frame is opened and two of its fields are filled before a notice button is pressed;
// afterwards all of it must be as before.
void TestNavigation::noticesLeaveTheMenuAsItWas()
{
    QFETCH(QString, name);

    Menu m;
    click(m.menu.XPButton8);
    m.menu.Text2->setText(QStringLiteral("2024"));
    m.menu.Combo3->setEditText(QStringLiteral("LAUREA"));

    click(m.button(name));
    // Exactly one message, with no icon, the title "Brunivo Onlus" and a text that starts with a
    // blank.
    QCOMPARE(m.dialogs.messages.size(), size_t(1));
    QCOMPARE(m.dialogs.messages[0].icon, Dialogs::Icon::None);
    QCOMPARE(m.dialogs.messages[0].title, QStringLiteral("Brunivo Onlus"));
    QCOMPARE(m.dialogs.messages[0].text, QStringLiteral(" Modulo in aggiornamento"));

    QCOMPARE(visibleWindows(), QWidgetList{&m.menu});
    QVERIFY(m.menu.Frame4->isVisible());
    QCOMPARE(m.menu.Text2->text(), QStringLiteral("2024"));
    QCOMPARE(m.menu.Combo3->currentText(), QStringLiteral("LAUREA"));
    // The notice button builds no screen: no Tesseramento, and neither fake factory was called.
    QVERIFY(!static_cast<Tesseramento *>(m.menu.screen(Gestione::Screen::Tesseramento)));
    QCOMPARE(m.anagrafe.made + m.intestazione.made, 0);
}

void TestNavigation::noticeIsAPlainMessageBox()
{
    // No setDialogs here, so the menu's notice is a real message box.
    Gestione menu;
    menu.showMenu();
    QVERIFY(QTest::qWaitForWindowActive(&menu));
    click(menu.XPButton8);

    QString title, text;
    // Starts as Critical, so reading NoIcon back proves the box set it.
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    QWidget *over = nullptr;
    // Queued before the click, so it runs inside the modal box's event loop; it reads the box and
    // then presses Ok to let the click return.
    QTimer::singleShot(0, &menu, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        modal = box->isModal();
        over = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    click(menu.XPButton6);

    QCOMPARE(title, QStringLiteral("Brunivo Onlus"));
    QCOMPARE(text, QStringLiteral(" Modulo in aggiornamento"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(modal);
    QCOMPARE(over, &menu); // the box stands over the menu
    // Back from the box the menu is active again (the window manager's doing;
    // offscreen the test does it), and the frame stays open.
    menu.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&menu));
    QVERIFY(menu.Frame4->isVisible());
}

void TestNavigation::causaliThenAnotherWindowAndBack()
{
    Menu m;
    QVERIFY(m.menu.Frame4->isHidden());
    click(m.menu.XPButton8);
    QVERIFY(m.menu.Frame4->isVisible());
    click(m.menu.Command2);
    // "Esci" in the frame (Command2) closes Frame4 and leaves the menu.
    QVERIFY(m.menu.Frame4->isHidden());
    click(m.menu.XPButton8);
    QVERIFY(m.menu.Frame4->isVisible());
    // Enabled by hand: the return must switch them off again.
    for (XPButton *b : {m.menu.Command1, m.menu.Command3, m.menu.Command9, m.menu.Command13})
        b->setEnabled(true);

    click(m.menu.XPButton2);
    QVERIFY(!m.menu.isVisible());
    // "Chiudi" on Tesseramento brings the menu back, which must hide the frame and disable the
    // four commands again.
    click(static_cast<Tesseramento *>(m.menu.screen(Gestione::Screen::Tesseramento))->XPButton2);
    QVERIFY(m.menu.isVisible());

    QVERIFY(m.menu.Frame4->isHidden());
    for (XPButton *b : {m.menu.Command1, m.menu.Command3, m.menu.Command9, m.menu.Command13})
        QVERIFY2(!b->Enabled(), qPrintable(b->objectName()));
}

// The data columns hold these as int; the test function compares against them as they are.
enum Screen { TesseramentoScreen, AnagrafeScreen, IntestazioneScreen };
enum WayBack { OwnButton, CloseBox };

void TestNavigation::windowFlow_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("wayBack");

    QTest::newRow("XPButton2 Tesseramento, Chiudi")
        << "XPButton2" << int(TesseramentoScreen) << int(OwnButton);
    QTest::newRow("XPButton2 Tesseramento, close box")
        << "XPButton2" << int(TesseramentoScreen) << int(CloseBox);
    QTest::newRow("XPButton4 Anagrafe, its close button")
        << "XPButton4" << int(AnagrafeScreen) << int(OwnButton);
    QTest::newRow("XPButton5 Intestazione, its close button")
        << "XPButton5" << int(IntestazioneScreen) << int(OwnButton);
}

void TestNavigation::windowFlow()
{
    QFETCH(QString, opener);
    QFETCH(int, screen);
    QFETCH(int, wayBack);

    Menu m;
    // Asks the menu each time, so the same lambda reports "not built yet" before the first click
    // and the screen after it.
    const auto opened = [&]() -> QWidget * {
        switch (screen) {
        case TesseramentoScreen:
            return static_cast<Tesseramento *>(m.menu.screen(Gestione::Screen::Tesseramento));
        case AnagrafeScreen:
            return m.menu.screen(Gestione::Screen::Anagrafe);
        default:
            return m.menu.screen(Gestione::Screen::Intestazione);
        }
    };
    // CloseBox only appears on Tesseramento rows. Otherwise the way back is Tesseramento's
    // "Chiudi" or the fake screen's close button.
    const auto goBack = [&](QWidget *w) {
        if (wayBack == CloseBox)
            w->windowHandle()->close();
        else if (screen == TesseramentoScreen)
            click(static_cast<Tesseramento *>(m.menu.screen(Gestione::Screen::Tesseramento))->XPButton2);
        else
            click(screen == AnagrafeScreen ? m.anagrafe.close : m.intestazione.close);
    };

    // No screen exists until its button is first pressed.
    QVERIFY(!opened());
    click(m.button(opener));
    QWidget *first = opened();
    QVERIFY(first);
    QCOMPARE(visibleWindows(), QWidgetList{first});
    QVERIFY(QTest::qWaitForWindowActive(first));
    // The screen is an ordinary window that takes the menu's place, not a modal dialog over it.
    QCOMPARE(first->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());

    // What is typed there is still there when the window comes back.
    auto *field = first->findChild<QLineEdit *>();
    QVERIFY(field);
    field->setText(QStringLiteral("ROSSI"));

    goBack(first);
    QCOMPARE(visibleWindows(), QWidgetList{&m.menu});
    QVERIFY(QTest::qWaitForWindowActive(&m.menu));

    click(m.button(opener));
    // The second press reuses the window already built, so the typed text is still there and each
    // fake factory has run once.
    QCOMPARE(opened(), first);
    QCOMPARE(visibleWindows(), QWidgetList{first});
    QCOMPARE(field->text(), QStringLiteral("ROSSI"));
    if (screen == AnagrafeScreen)
        QCOMPARE(m.anagrafe.made, 1);
    if (screen == IntestazioneScreen)
        QCOMPARE(m.intestazione.made, 1);
}

// Notes whether the screen was still on screen when the menu was shown again.
struct ShowWatch : QObject
{
    // Must be set before the filter is installed, since eventFilter reads it on every Show.
    QWidget *screen = nullptr;
    QList<bool> screenVisibleAtShow;

    // Records, for each Show event of the watched menu, whether the screen was still visible at
    // that moment.
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            screenVisibleAtShow << screen->isVisible();
        // Passes the event on, so watching does not change what the menu does.
        return QObject::eventFilter(watched, e);
    }
};

void TestNavigation::leavingShowsTheMenuBeforeHiding_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<int>("screen");
    QTest::addColumn<QString>("closer");

    // The screen column holds Gestione::Screen as int; the closer is the button name on that
    // screen.
    QTest::newRow("Tesseramento") << "XPButton2" << int(Gestione::Screen::Tesseramento) << "XPButton2";
    QTest::newRow("Anagrafe") << "XPButton4" << int(Gestione::Screen::Anagrafe) << "XPButton2";
    QTest::newRow("Intestazione") << "XPButton5" << int(Gestione::Screen::Intestazione) << "XPButton1";
}

// Every screen is left the same way: the menu first, so that a window is always on screen, then
// the screen hides.
void TestNavigation::leavingShowsTheMenuBeforeHiding()
{
    QFETCH(QString, opener);
    QFETCH(int, screen);
    QFETCH(QString, closer);

    WorkbookStore store;
    Gestione menu;
    ScreenFactories::install(&menu, &store);
    menu.showMenu();
    QVERIFY(QTest::qWaitForWindowActive(&menu));
    click(menu.findChild<XPButton *>(opener));
    QWidget *opened = menu.screen(Gestione::Screen(screen));
    QVERIFY(opened);
    QVERIFY(QTest::qWaitForWindowActive(opened));

    ShowWatch watch;
    watch.screen = opened;
    menu.installEventFilter(&watch);
    click(opened->findChild<XPButton *>(closer));
    // One Show, and the screen was still up at that moment: the menu came back before the screen
    // hid.
    QCOMPARE(watch.screenVisibleAtShow, QList<bool>{true});
    QCOMPARE(visibleWindows(), QWidgetList{&menu});
}

void TestNavigation::screenWithoutFactoryDoesNothing()
{
    Gestione menu;
    menu.showMenu();
    QVERIFY(QTest::qWaitForWindowActive(&menu));
    // No factories are installed, so none of the three buttons opens anything, and the menu stays
    // the only window.
    click(menu.XPButton2);
    click(menu.XPButton4);
    click(menu.XPButton5);
    QCOMPARE(visibleWindows(), QWidgetList{&menu});
    QVERIFY(!menu.screen(Gestione::Screen::Tesseramento));
    QVERIFY(!menu.screen(Gestione::Screen::Anagrafe));
    QVERIFY(!menu.screen(Gestione::Screen::Intestazione));
}

void TestNavigation::menuCloseBoxDoesNothing()
{
    Menu m;
    click(m.menu.XPButton8);
    // close() is refused, and so is a close through the native window.
    QVERIFY(!m.menu.close());
    m.menu.windowHandle()->close();
    QVERIFY(m.menu.isVisible());
    QVERIFY(m.menu.Frame4->isVisible());
    // Refusing the close shows no notice and leaves the frame open.
    QVERIFY(m.dialogs.messages.empty());
}

void TestNavigation::tabFollowsTheScreen()
{
    Menu m;
    Gestione &g = m.menu;
    click(g.XPButton8);
    // The column top to bottom (the two printer buttons are disabled), then the frame row by row.
    const QList<QWidget *> order{g.XPButton4, g.XPButton5, g.XPButton2, g.XPButton8, g.XPButton1,
                                 g.XPButton6, g.XPButton9, g.XPButton3, g.Combo1,    g.Text1,
                                 g.Combo2,    g.Text2,     g.Combo3,    g.Text3,     g.Combo4,
                                 g.Text4,     g.Combo5,    g.Text5,     g.Command2};
    g.XPButton4->setFocus();
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        // The combos are editable, so focus lands on their inner line edit; mapping back to the
        // parent compares the combo itself.
        if (focused && qobject_cast<QComboBox *>(focused->parentWidget()))
            focused = focused->parentWidget();
        QCOMPARE(focused, order[i]);
    }
}

void TestNavigation::esciAsksForTheOrderlyStop()
{
    Menu m;
    QSignalSpy exit(&m.menu, &Gestione::exitRequested);
    click(m.menu.XPButton3);
    QCOMPARE(exit.size(), 1);
    // The stop itself belongs to the start-up window; the menu stays as it is.
    QVERIFY(m.menu.isVisible());
}

void TestNavigation::tesseramentoWindow()
{
    Tesseramento t;
    QCOMPARE(t.windowTitle(), QStringLiteral("Tesseramento"));
    QCOMPARE(t.Label2->text(), QStringLiteral("Situazione Tesseranento Socio"));
    QCOMPARE(t.XPButton2->Caption(), QStringLiteral("Chiudi"));
    QCOMPARE(t.XPButton2->toolTip(), QStringLiteral("Esci"));

    // Each field under its caption; the fields themselves start empty.
    const struct
    {
        QWidget *field;
        QLabel *label;
        const char *caption;
    } captioned[] = {{t.Combo3, t.Label3, "Anno"},           {t.Combo2, t.Label4, "Periodicità"},
                     {t.Text6, t.Label5, "Importo Versato"}, {t.Text5, t.Label6, "Data Versamento"},
                     {t.Text4, t.Label7, "N. Tessera"},      {t.Text2, t.Label8, "Data Iscrizione"},
                     {t.Text1, t.Label9, "Qualifica Socio"}, {t.Combo1, t.Label10, "Tesserato"}};
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    for (const auto &[field, label, caption] : captioned) {
        QCOMPARE(label->text(), QString::fromUtf8(caption));
        QCOMPARE(label->x(), field->x());
        QVERIFY(label->geometry().bottom() < field->y());
    }
    for (QLineEdit *e : t.findChildren<QLineEdit *>())
        QVERIFY(e->text().isEmpty());

    // The close box is no dead end: it does what "Chiudi" does.
    QSignalSpy back(&t, &Tesseramento::closeRequested);
    t.windowHandle()->close();
    QCOMPARE(back.size(), 1);
    QVERIFY(!t.isVisible());
}

// Every control of every screen has its screen name, those inside a frame too.
void TestNavigation::everyControlIsNamed()
{
    WorkbookStore store;
    Gestione menu;
    Tesseramento tesseramento;
    Anagrafe anagrafe(&store);
    Intestazione intestazione;
    for (QWidget *window : {static_cast<QWidget *>(&menu), static_cast<QWidget *>(&tesseramento),
                            static_cast<QWidget *>(&anagrafe), static_cast<QWidget *>(&intestazione)}) {
        // Breadth first: direct children of the window, plus the direct children of each group box
        // found along the way.
        QWidgetList controls = window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        int count = 0;
        while (!controls.isEmpty()) {
            QWidget *control = controls.takeFirst();
            ++count;
            // On failure it prints the window, the class and any text of the control without a
            // name.
            QVERIFY2(!control->objectName().isEmpty(),
                     qPrintable(window->objectName() + QStringLiteral(": ")
                                + control->metaObject()->className() + QStringLiteral(" ")
                                + control->property("text").toString()));
            if (qobject_cast<QGroupBox *>(control))
                controls << control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        }
        // More than ten controls per window, so a window with almost nothing in it cannot pass.
        QVERIFY(count > 10);
    }
}

void TestNavigation::clocks_data()
{
    QTest::addColumn<bool>("menuClock");
    QTest::newRow("Gestione Label15") << true;
    QTest::newRow("Tesseramento Label2") << false;
}

void TestNavigation::clocks()
{
    QFETCH(bool, menuClock);

    Gestione menu;
    Tesseramento tesseramento;
    QLabel *label = menuClock ? menu.Label15 : tesseramento.Label2;
    // Both windows are built but never shown.
    QTimer *timer = menuClock ? menu.Timer2 : tesseramento.Timer2;
    QWidget *window = menuClock ? static_cast<QWidget *>(&menu) : &tesseramento;

    // Construction sets a one-second interval and starts the timer even though the window was
    // never shown.
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(timer->isActive());
    // Hidden windows keep their clock going.
    QVERIFY(!window->isVisible());
    // Shortened so QTRY_VERIFY2 sees a tick quickly; the text must begin with "Ore..." and hold
    // the "   del   " literal.
    timer->setInterval(10);
    QTRY_VERIFY2(label->text().startsWith(QStringLiteral("Ore...")), qPrintable(label->text()));
    QVERIFY(label->text().contains(QStringLiteral("   del   ")));
}

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
