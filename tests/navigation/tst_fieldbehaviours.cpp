// The shared field behaviours, through real key events on real controls.

#include "FieldBehaviours.h"
#include "Typing.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

using namespace gestione;
using gestione::test::type;

namespace {

// A window with two fields and a combo, the first field focused.
struct Form
{
    // Declared first among the members, so it is destroyed last; addWidget in the constructor
    // reparents the three controls into it, and its destruction deletes them.
    QWidget window;
    // Created without a parent; the layout in the constructor hands ownership to the window.
    QLineEdit *edit = new QLineEdit;
    QLineEdit *next = new QLineEdit;
    QComboBox *combo = new QComboBox;

    Form()
    {
        // Editable, so the combo has an inner line edit that takes typed keys; the combo tests and
        // lineEdit()->cursorPosition() rely on it.
        combo->setEditable(true);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(next);
        layout->addWidget(combo);
        // Key events and focus behave only in an active window, so the constructor shows it, asks
        // for activation and waits. On failure QVERIFY records it and returns before the focus is
        // set.
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
    }
};

} // namespace

class TestFieldBehaviours : public QObject
{
    Q_OBJECT

private slots:
    void digitsAndComma_data();
    void digitsAndComma();
    void digitsAndCommaSwallowsOtherCharacters_data();
    void digitsAndCommaSwallowsOtherCharacters();
    void digitsAndCommaLeavesShortcutsAndTab();
    void digitsAndCommaOnCombo();

    void upperCase_data();
    void upperCase();
    void upperCasePasteAndCode();
    void upperCaseOnCombo();

    void clockText_data();
    void clockText();
    void clockTicks();

    void refuseClose();
};

// Each row is a key sequence replayed onto a filtered line edit, with the text expected
// afterwards. One list is reused and cleared between rows; newRow takes its own copy.
void TestFieldBehaviours::digitsAndComma_data()
{
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("expected");

    QTestEventList list;
    list.addKeyClicks("12.5");
    QTest::newRow("point swallowed") << list << "125";

    list.clear();
    list.addKeyClicks("12,5");
    QTest::newRow("comma kept") << list << "12,5";

    list.clear();
    list.addKeyClicks("1,,2,");
    QTest::newRow("several commas") << list << "1,,2,";

    list.clear();
    // Of "a1B2 -+x" only the two digits pass, so the field ends as "12".
    list.addKeyClicks("a1B2 -+x");
    QTest::newRow("letters, blank and signs swallowed") << list << "12";

    list.clear();
    list.addKeyClicks("123");
    list.addKeyClick(Qt::Key_Backspace);
    QTest::newRow("backspace deletes") << list << "12";

    // "123", then two Lefts put the caret between 1 and 2, and Delete removes the 2, leaving "13":
    // editing keys reach the field through the filter.
    list.clear();
    list.addKeyClicks("123");
    list.addKeyClick(Qt::Key_Left);
    list.addKeyClick(Qt::Key_Left);
    list.addKeyClick(Qt::Key_Delete);
    QTest::newRow("arrows and delete edit") << list << "13";

    // "23", Home puts "1" in front ("123"), End then appends ",5", giving "123,5".
    list.clear();
    list.addKeyClicks("23");
    list.addKeyClick(Qt::Key_Home);
    list.addKeyClicks("1");
    list.addKeyClick(Qt::Key_End);
    list.addKeyClicks(",5");
    QTest::newRow("home and end move the caret") << list << "123,5";
}

void TestFieldBehaviours::digitsAndComma()
{
    QFETCH(QTestEventList, keys);
    QFETCH(QString, expected);

    // A fresh form for each row, so no text or caret carries over; the filter is attached before
    // any key is replayed.
    Form form;
    fields::digitsAndComma(form.edit);
    keys.simulate(form.edit);
    QCOMPARE(form.edit->text(), expected);
}

// Characters that are not ASCII digits or the comma, including digits of other scripts.
void TestFieldBehaviours::digitsAndCommaSwallowsOtherCharacters_data()
{
    QTest::addColumn<QString>("typed");

    QTest::newRow("accented letter") << QStringLiteral("è");
    QTest::newRow("euro sign") << QStringLiteral("€");
    // Digits of other scripts are digits to Qt, not to the filter.
    QTest::newRow("arabic-indic three") << QString(QChar(0x0663));
    QTest::newRow("fullwidth one") << QString(QChar(0xFF11));
}

void TestFieldBehaviours::digitsAndCommaSwallowsOtherCharacters()
{
    QFETCH(QString, typed);

    Form form;
    fields::digitsAndComma(form.edit);
    // The character under test sits between "1" and "2", so the expected "12" shows that only it
    // was dropped and both neighbours kept.
    type(form.edit, QStringLiteral("1") + typed + QStringLiteral("2"));
    QCOMPARE(form.edit->text(), QStringLiteral("12"));
}

void TestFieldBehaviours::digitsAndCommaLeavesShortcutsAndTab()
{
    Form form;
    fields::digitsAndComma(form.edit);

    // Ctrl+A selects everything: the next digit replaces it.
    type(form.edit, QStringLiteral("123"));
    // Ctrl+A has to pass the filter; the check below proves all three digits are selected.
    QTest::keyClick(form.edit, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(form.edit->selectedText(), QStringLiteral("123"));
    // The typed "9" replaces the selection, so the text becomes just "9".
    type(form.edit, QStringLiteral("9"));
    QCOMPARE(form.edit->text(), QStringLiteral("9"));

    // Copy and paste pass; pasted text is not filtered.
    QApplication::clipboard()->setText(QStringLiteral("ab.c"));
    // The paste goes in after "9" as it is, point and letters included: "9ab.c". The filter acts
    // on typed keys, not on inserted text.
    QTest::keyClick(form.edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(form.edit->text(), QStringLiteral("9ab.c"));

    // Tab moves on to the next field.
    QTest::keyClick(form.edit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.next);
}

// The same filter on an editable combo: "1a2.,è5" keeps "12,5", and Backspace then removes the 5,
// leaving "12,".
void TestFieldBehaviours::digitsAndCommaOnCombo()
{
    Form form;
    fields::digitsAndComma(form.combo);
    form.combo->setFocus();
    type(form.combo, QStringLiteral("1a2.,è5"));
    QTest::keyClick(form.combo, Qt::Key_Backspace);
    QCOMPARE(form.combo->currentText(), QStringLiteral("12,"));
}

// Rows: text set before the behaviour is attached, caret position, what is typed, and the text and
// caret expected after typing.
void TestFieldBehaviours::upperCase_data()
{
    QTest::addColumn<QString>("before"); // text in the field before attaching
    QTest::addColumn<int>("caret");      // caret before typing, -1 at the end
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCaret");

    QTest::newRow("lower case at the end") << "" << -1 << "roma"
                                           << "ROMA" << 4;
    // "AC" with the caret at 1, "b" typed: "ABC", caret after the insert at 2.
    QTest::newRow("inserted in the middle") << "AC" << 1 << "b"
                                            << "ABC" << 2;
    QTest::newRow("accented letters")
        << "" << -1 << QStringLiteral("città è") << QStringLiteral("CITTÀ È") << 7;
    QTest::newRow("accented in the middle")
        << "PERCH" << 3 << QStringLiteral("è") << QStringLiteral("PERÈCH") << 4;
    QTest::newRow("digits and marks unchanged") << "" << -1 << "via 2, n.3"
                                                << "VIA 2, N.3" << 10;
    // Upper case lengthens the text: the caret still follows the insert.
    QTest::newRow("sharp s in the middle") << "AB" << 1 << QStringLiteral("ß") << "ASSB" << 3;
    // A text that was there before is upper-cased at the next change only.
    QTest::newRow("earlier text at the next change") << "Nascita" << -1 << "x"
                                                     << "NASCITAX" << 8;
}

void TestFieldBehaviours::upperCase()
{
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(int, expectedCaret);

    Form form;
    // The text is set before attaching; the check right after shows that attaching alone leaves it
    // unchanged.
    form.edit->setText(before);
    fields::upperCase(form.edit);
    QCOMPARE(form.edit->text(), before);
    // With -1 the caret stays where setText left it, at the end.
    if (caret >= 0)
        form.edit->setCursorPosition(caret);

    type(form.edit, typed);
    QCOMPARE(form.edit->text(), expected);
    QCOMPARE(form.edit->cursorPosition(), expectedCaret);
}

void TestFieldBehaviours::upperCasePasteAndCode()
{
    Form form;
    fields::upperCase(form.edit);
    // The spy is connected before any typing, so it records every textChanged emission, including
    // the intermediate ones of the paste.
    QSignalSpy changes(form.edit, &QLineEdit::textChanged);

    type(form.edit, QStringLiteral("ab"));
    // "ab" was shown as "AB"; the caret goes between the two letters before the paste.
    form.edit->setCursorPosition(1);
    QApplication::clipboard()->setText(QStringLiteral("via è "));
    QTest::keyClick(form.edit, Qt::Key_V, Qt::ControlModifier);
    // The six pasted characters "via è " go in at position 1 and are upper-cased, "AVIA È B"; the
    // caret follows them, 1 + 6 = 7.
    QCOMPARE(form.edit->text(), QStringLiteral("AVIA È B"));
    QCOMPARE(form.edit->cursorPosition(), 7);

    // Lower case never shows: every change reports upper-case text.
    for (const QList<QVariant> &change : changes)
        QCOMPARE(change.at(0).toString(), change.at(0).toString().toUpper());

    // A text set from code is upper-cased too, not only typed or pasted text.
    form.edit->setText(QStringLiteral("milano"));
    QCOMPARE(form.edit->text(), QStringLiteral("MILANO"));
}

void TestFieldBehaviours::upperCaseOnCombo()
{
    Form form;
    fields::upperCase(form.combo);
    form.combo->setFocus();
    // Eight characters typed, upper-cased in the combo's line edit, with the caret at the end,
    // position 8.
    type(form.combo, QStringLiteral("laurea è"));
    QCOMPARE(form.combo->currentText(), QStringLiteral("LAUREA È"));
    QCOMPARE(form.combo->lineEdit()->cursorPosition(), 8);
}

// Rows: locale, the literal before the time, the literal between time and date, and the full text
// expected for 7 March 2024 at 09:05:04.
void TestFieldBehaviours::clockText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("between");
    QTest::addColumn<QString>("expected");

    const QString ore = QStringLiteral("Ore...");
    const QString del = QStringLiteral("   del   ");
    QTest::newRow("it_IT") << "it_IT" << ore << del << "Ore...09:05:04   del   07/03/24";
    QTest::newRow("de_DE") << "de_DE" << ore << del << "Ore...09:05:04   del   07.03.24";
    // en_US: an hour without a leading zero plus AM, and month before day, so 7 March is "3/7/24".
    QTest::newRow("en_US") << "en_US" << ore << del << "Ore...9:05:04 AM   del   3/7/24";
    // Another screen's own literals.
    QTest::newRow("other literals") << "it_IT"
                                    << "Ore ......."
                                    << "....del......"
                                    << "Ore .......09:05:04....del......07/03/24";
}

// textAt formats the given moment with the locale set on the clock; the label and timer are only
// needed to build the clock.
void TestFieldBehaviours::clockText()
{
    QFETCH(QString, locale);
    QFETCH(QString, before);
    QFETCH(QString, between);
    QFETCH(QString, expected);

    QLabel label;
    QTimer timer;
    fields::ClockText text;
    // The ClockText literals go before the time and between time and date.
    text.before = before;
    text.between = between;
    fields::Clock clock(&timer, &label, text);
    clock.setLocale(QLocale(locale));
    QCOMPARE(clock.textAt(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4))), expected);
}

void TestFieldBehaviours::clockTicks()
{
    QWidget window;
    auto *label = new QLabel(QStringLiteral("initial"), &window);
    auto *timer = new QTimer(&window);
    // Built without a ClockText, this clock uses its default literals, which begin with "Ore...".
    auto *clock = new fields::Clock(timer, label);
    // Construction sets a one-second interval and starts the timer, but writes nothing to the
    // label until the first tick.
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(timer->isActive());
    QCOMPARE(label->text(), QStringLiteral("initial"));

    // One second before midnight: the next tick moves to the next day, so both the time and the
    // date in the text change.
    QDateTime now(QDate(2024, 3, 7), QTime(23, 59, 59));
    // The lambda captures now by reference, so each later change to now is what the next tick
    // sees.
    clock->setNow([&now] { return now; });
    clock->tick();
    const QString first = label->text();
    QVERIFY2(first.startsWith(QStringLiteral("Ore...")), qPrintable(first));
    now = now.addSecs(1);
    clock->tick();
    QVERIFY(label->text().startsWith(QStringLiteral("Ore...")));
    QVERIFY(label->text() != first);

    // The screen's timer drives the clock, also while the window is hidden.
    window.show();
    window.hide();
    // The label is reset and the interval shortened, so only a timer tick can write "Ore..." again
    // before QTRY_VERIFY gives up.
    label->setText(QStringLiteral("initial"));
    timer->setInterval(10);
    QTRY_VERIFY(label->text().startsWith(QStringLiteral("Ore...")));
    QVERIFY(!window.isVisible());
}

void TestFieldBehaviours::refuseClose()
{
    QWidget window;
    // Once attached, the window refuses both a close from code and a close through its native
    // handle.
    fields::refuseClose(&window);
    window.show();
    // windowHandle() is only useful once the window is shown and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    // The close box of the frame arrives through the window handle.
    window.windowHandle()->close();
    QVERIFY(window.isVisible());
}

QTEST_MAIN(TestFieldBehaviours)
#include "tst_fieldbehaviours.moc"
