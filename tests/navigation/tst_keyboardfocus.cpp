// The keyboard on every window: first control focused on show, focus back after a notice,
// accessible names from labels, tooltips and captions.
#include "Avvio.h"
#include "Gestione.h"
#include "KeyboardFocus.h"
#include "XPButton.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace gestione;

namespace {

// A small form: a disabled button, a hidden field, then three fields; the tab order puts
// `second` before `first`.
struct Form : QWidget
{
    QPushButton *disabled = new QPushButton(QStringLiteral("Spento"), this);
    QLineEdit *hidden = new QLineEdit(this);
    QLabel *label = new QLabel(QStringLiteral("&Cognome:"), this);
    QLineEdit *first = new QLineEdit(this);
    QLineEdit *second = new QLineEdit(this);
    QLineEdit *third = new QLineEdit(this);
    Form()
    {
        auto *layout = new QVBoxLayout(this);
        // Added in this order, but focus follows the tab chain set below, not the layout.
        for (QWidget *w : std::initializer_list<QWidget *>{disabled, hidden, label, first, second, third})
            layout->addWidget(w);
        disabled->setEnabled(false);
        hidden->hide();
        // "&Cognome:" is the buddy label of first; nameControls gives first the label text without
        // the ampersand.
        label->setBuddy(first);
        second->setToolTip(QStringLiteral("Codice fiscale"));
        third->setAccessibleName(QStringLiteral("Già nominato"));
        // The tab chain is disabled, hidden, second, first, third. The first two cannot take
        // focus, so second is the first control that can.
        setTabOrder(disabled, hidden);
        setTabOrder(hidden, second);
        setTabOrder(second, first);
        setTabOrder(first, third);
    }
};

// Closes the modal box that comes up next, as the operator's Enter would.
void closeNextModal()
{
    // Armed before the box appears, so the timer fires inside the box's own event loop 50 ms
    // later; Return accepts its default button. If no modal widget is up by then, nothing happens.
    QTimer::singleShot(50, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_Return);
    });
}

bool focusSettled(QWidget *expected)
{
    // Focus changes arrive after events are processed, so this polls for up to two seconds.
    return QTest::qWaitFor([expected] { return QApplication::focusWidget() == expected; }, 2000);
}

} // namespace

class TestKeyboardFocus : public QObject
{
    Q_OBJECT
    KeyboardFocus m_focus;

private slots:
    // Installed on the whole application, so every window built in these tests goes through this
    // one filter.
    void initTestCase() { qApp->installEventFilter(&m_focus); }

    void shownWindowFocusesItsFirstControl()
    {
        Form form;
        form.show();
        // On failure this prints the focused widget's object name, or "nessuno" when nothing has
        // the focus.
        QVERIFY2(focusSettled(form.second),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                        : QStringLiteral("nessuno")));
        QVERIFY(form.isActiveWindow());

        // Shown again: the control that had the focus keeps it; one disabled meanwhile gives way.
        form.third->setFocus();
        form.hide();
        form.show();
        QVERIFY(focusSettled(form.third));
        form.hide();
        // A control disabled while the window was hidden cannot take the focus again, so it falls
        // back to second, the first in the tab chain.
        form.third->setEnabled(false);
        form.show();
        QVERIFY(focusSettled(form.second));
    }

    void noticeGivesTheFocusBack_data()
    {
        // The notice is tested both as a child of the window and without any parent.
        QTest::addColumn<bool>("parented");
        QTest::newRow("box of the window") << true;
        QTest::newRow("box without a parent") << false;
    }

    void noticeGivesTheFocusBack()
    {
        QFETCH(bool, parented);
        Form form;
        form.show();
        QVERIFY(focusSettled(form.second));
        // first is not the first control in the tab chain, so getting it back proves the earlier
        // focus is restored, not merely set anew.
        form.first->setFocus();
        QVERIFY(focusSettled(form.first));
        closeNextModal();
        // Blocks until the timer armed above closes the box with Return.
        QMessageBox::information(parented ? &form : nullptr, QStringLiteral("Gestione"),
                                 QStringLiteral("Avviso"));
        QVERIFY(focusSettled(form.first));
        QVERIFY(form.isActiveWindow());
    }

    void accessibleNames()
    {
        Form form;
        // A caption with an ampersand becomes the accessible name without it, "Stampa".
        auto *caption = new XPButton(&form);
        caption->setCaption(QStringLiteral("&Stampa"));
        // With both a caption and a tooltip, the tooltip is the name expected.
        auto *both = new XPButton(&form);
        both->setCaption(QStringLiteral("Causali"));
        both->setToolTip(QStringLiteral("Gestione Incassi"));
        KeyboardFocus::nameControls(&form);
        QCOMPARE(form.first->accessibleName(), QStringLiteral("Cognome:")); // from its label
        QCOMPARE(form.second->accessibleName(), QStringLiteral("Codice fiscale"));
        QCOMPARE(form.third->accessibleName(), QStringLiteral("Già nominato"));
        QCOMPARE(caption->accessibleName(), QStringLiteral("Stampa"));
        QCOMPARE(both->accessibleName(), QStringLiteral("Gestione Incassi"));
        // The label itself gets no accessible name; it only lends its text to its buddy.
        QCOMPARE(form.label->accessibleName(), QString());
    }

    // The program's own windows.
    void conditionsWindow()
    {
        Avvio avvio;
        avvio.show();
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget(); }, 2000));
        QCOMPARE(QApplication::focusWidget()->window(), &avvio);
        QCOMPARE(avvio.XPButton2->accessibleName(), QStringLiteral("Accetta e continua"));
        avvio.hide();
    }

    void menuAndItsNotice()
    {
        Gestione menu;
        menu.showMenu();
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget(); }, 2000));
        QCOMPARE(QApplication::focusWidget()->window(), &menu);
        QCOMPARE(menu.XPButton2->accessibleName(), QStringLiteral("Tesseramento"));
        QCOMPARE(menu.XPButton7->accessibleName(), QStringLiteral("Invia alla stampante"));

        // "Gestione" shows its notice; once closed, the keys work on the menu again.
        menu.XPButton1->setFocus();
        QVERIFY(focusSettled(menu.XPButton1));
        closeNextModal();
        // Space on the "Gestione" button brings up its notice; the timer armed just before closes
        // it, and the focus must end on the same button.
        QTest::keyClick(menu.XPButton1, Qt::Key_Space);
        QVERIFY(focusSettled(menu.XPButton1));
        QVERIFY(menu.isActiveWindow());
    }
};

QTEST_MAIN(TestKeyboardFocus)
#include "tst_keyboardfocus.moc"
