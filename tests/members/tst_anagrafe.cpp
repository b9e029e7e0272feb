// The member screen: its controls by rows, the shared behaviours on its fields, the one write of
// Text10 and the way back to the menu.

#include "Anagrafe.h"
#include "FieldBehaviours.h"
#include "KeyboardFocus.h"
#include "ProgramMenu.h"
#include "RecordingDialogs.h"
#include "TestFiles.h"
#include "Typing.h"
#include "WindowRecipe.h"
#include "WorkbookFile.h"
#include "WorkbookStore.h"
#include "XPButton.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

using namespace gestione;
using gestione::test::type;

namespace {

// The screen over a new workbook that has the sheet Anagrafe, its notices recorded.
struct Screen
{
    // Members are destroyed in reverse order, so the form goes before the store it was built over,
    // and the temporary folder holding the workbook file goes last.
    QTemporaryDir dir;
    WorkbookStore store;
    // Held by pointer so that the form is built only in the constructor body, after the store has
    // been opened and given its sheet.
    std::unique_ptr<Anagrafe> form;
    RecordingDialogs notices;

    // With withWorkbook false the store is never opened, which is how the failing write of Text10
    // is produced.
    explicit Screen(bool withWorkbook = true)
    {
        if (withWorkbook) {
            const QString path = dir.filePath(QStringLiteral("Gestione.xls"));
            Error error;
            // The file is made with TestPassword and opened with the same one; the sheet
            // TargetSheet is added so that the write from Text10 has a sheet to land in.
            QVERIFY(WorkbookFile::create(path, TestPassword, &error));
            QVERIFY(store.open(path, TestPassword, &error));
            QVERIFY(store.addSheet(Anagrafe::TargetSheet, &error));
        }
        form = std::make_unique<Anagrafe>(&store);
        // Set before the window is shown, so every notice the screen gives is recorded in notices
        // and none appears as a real box.
        form->setDialogs(&notices);
        recipe::showWindow(form.get());
        // Key clicks and focus changes only reach the form once its window is active.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    // Reads back, as text, the cell that leaving Text10 writes to.
    QString iv1() const { return store.text(Anagrafe::TargetSheet, Anagrafe::TargetCell); }

    // Puts the caret in Text10, types, and Tabs out of it.
    void leaveText10(const QString &typed)
    {
        // The Tab is what counts as leaving the field; the last check makes sure the caret really
        // moved, since without a move nothing would be written or locked.
        form->Text10->setFocus(Qt::OtherFocusReason);
        form->Text10->clear();
        type(form->Text10, typed);
        QTest::keyClick(form->Text10, Qt::Key_Tab);
        QVERIFY(!form->Text10->hasFocus());
    }
};

// Gives the text each control kind shows at first; any other class gives "?", so an unexpected
// kind fails the comparison instead of matching an empty text.
QString textOf(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *b = qobject_cast<QCheckBox *>(w))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *x = qobject_cast<XPButton *>(w))
        return x->Caption();
    return QStringLiteral("?");
}

} // namespace

// QTEST_MAIN runs these slots in the order declared, and each _data slot feeds the slot of the
// same name once per row.
class TestAnagrafe : public QObject
{
    Q_OBJECT

private slots:
    void controlsByRows();
    void otherControls();
    void digitsAndComma_data();
    void digitsAndComma();
    void upperCasing_data();
    void upperCasing();
    void text10StoresAndLocks_data();
    void text10StoresAndLocks();
    void text10FailedWriteIsSaidAndNothingLost();
    void text10LocksOnlyWhenTheCaretLeaves();
    void chiudiAndReopenKeepTheScreen();
    void closeBoxDoesNothing();
    void everyControlHasAnAccessibleName();
    void clock();
};

void TestAnagrafe::controlsByRows()
{
    Screen s;
    Anagrafe &f = *s.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Gestione  Socio"));

    // name is checked against objectName, kind against the meta-object class name, and text
    // against textOf.
    struct Expected
    {
        QWidget *control;
        const char *name;
        const char *kind;
        QString text;
    };
    // Row by row, left to right within a row.
    const QList<QList<Expected>> rows = {
        {{f.Label15, "Label15", "QLabel", ""}},
        {{f.Text1[0], "Text1(0)", "QLineEdit", "Cognome"},
         {f.Text2, "Text2", "QLineEdit", "Nome"},
         {f.Check1, "Check1", "QCheckBox", "Check1"},
         {f.Text3, "Text3", "QLineEdit", "Nascita"}},
        {{f.Text1[1], "Text1(1)", "QLineEdit", "Loc.Nascita"},
         {f.Text4, "Text4", "QLineEdit", "PR"},
         {f.Text5, "Text5", "QLineEdit", "Residenza"}},
        {{f.Text6, "Text6", "QLineEdit", "CAP"},
         {f.Text7, "Text7", "QLineEdit", "PR"},
         {f.Text8, "Text8", "QLineEdit", "Indirizzo n."}},
        {{f.Text9, "Text9", "QLineEdit", "Telefono"},
         {f.Text10, "Text10", "QLineEdit", "Fax"},
         {f.Text11, "Text11", "QLineEdit", "Cellulare"}},
        {{f.Text12, "Text12", "QLineEdit", "Email"},
         {f.Text13, "Text13", "QLineEdit", "Codice Fiscale"},
         {f.Combo1, "Combo1", "QComboBox", "Titolo di Studio"}},
        {{f.Combo2, "Combo2", "QComboBox", "Professione"},
         {f.Combo3, "Combo3", "QComboBox", "Qualifica Soggetto"},
         {f.Label1, "Label1", "QLabel", "ID Socio "},
         {f.Text14, "Text14", "QLineEdit", ""}},
        {{f.Label2, "Label2", "QLabel", "Tessera N."},
         {f.Text15, "Text15", "QLineEdit", ""},
         {f.Check2, "Check2", "QCheckBox", "Data iscrizione"},
         {f.Text16, "Text16", "QLineEdit", "Iscrizione"},
         {f.XPButton1, "XPButton1", "gestione::XPButton", ""}},
        {{f.XPButton2, "XPButton2", "gestione::XPButton", "Chiudi"}},
    };

    // Filled in screen order with only the controls that take Tab focus, so labels stay out of the
    // expected Tab sequence.
    QList<QWidget *> tabOrder;
    // Starts at -1 so the first row always passes the "new row" check.
    int previousRowBottom = -1;
    for (const QList<Expected> &row : rows) {
        int left = -1;
        int rowTop = INT_MAX, rowBottom = -1;
        for (const Expected &e : row) {
            const QString what = QString::fromLatin1(e.name);
            QCOMPARE(e.control->objectName(), what);
            QCOMPARE(QString::fromLatin1(e.control->metaObject()->className()), QString::fromLatin1(e.kind));
            QCOMPARE(textOf(e.control), e.text);
            QVERIFY2(e.control->isVisible(), qPrintable(what));
            const QRect g = e.control->geometry();
            // Strict comparison against the right edge of the control before: if that one ends at
            // x 99, the next must start at 100 or more, so controls in a row never overlap.
            QVERIFY2(g.left() > left, qPrintable(what + " stands right of the one before"));
            left = g.right();
            // A row spans from its highest top to its lowest bottom; the next row must start below
            // that lowest bottom.
            rowTop = std::min(rowTop, g.top());
            rowBottom = std::max(rowBottom, g.bottom());
            if (e.control->focusPolicy() & Qt::TabFocus)
                tabOrder << e.control;
        }
        QVERIFY2(rowTop > previousRowBottom,
                 qPrintable(QString::fromLatin1(row[0].name) + " starts a new row"));
        previousRowBottom = rowBottom;
    }
    // The footer under the rows; the buttons at the right edge, "Chiudi" below the other.
    QVERIFY(f.Label14->geometry().top() > previousRowBottom);
    // The two buttons share the same right edge.
    QCOMPARE(f.XPButton2->geometry().right(), f.XPButton1->geometry().right());
    QVERIFY(f.XPButton2->geometry().top() > f.XPButton1->geometry().bottom());

    // Tab goes through the fields as they stand on the screen.
    f.Text1[0]->setFocus();
    // Starts at 1 because the focus already stands on the first field; each Tab is sent to
    // whatever widget holds the focus at the moment.
    for (int i = 1; i < tabOrder.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        // A combo's own line edit holds the focus for it.
        if (focused && focused->parentWidget() && qobject_cast<QComboBox *>(focused->parentWidget()))
            focused = focused->parentWidget();
        // Compared after a combo's inner line edit has been replaced by the combo itself.
        QCOMPARE(focused, tabOrder[i]);
    }
}

void TestAnagrafe::otherControls()
{
    Screen s;
    Anagrafe &f = *s.form;
    // Check1 is only a box: its caption does not fit.
    QVERIFY(f.Check1->width() < f.Check1->fontMetrics().horizontalAdvance(f.Check1->text()));
    // Each combo starts with no items and is editable, which is why it has the line edit used in
    // upperCasing.
    for (QComboBox *c : {f.Combo1, f.Combo2, f.Combo3}) {
        QCOMPARE(c->count(), 0);
        QVERIFY(c->isEditable());
    }
    // Picture1 takes no room and shows nothing.
    QCOMPARE(f.Picture1->size(), QSize(0, 0));
    QVERIFY(f.Picture1->pixmap().isNull());
    // Timer2 ticks every 1000 ms and is already running once the screen is shown.
    QCOMPARE(f.Timer2->interval(), 1000);
    QVERIFY(f.Timer2->isActive());
    // Text1 is a two-element array of separate fields.
    QCOMPARE(f.Text1.size(), size_t(2));
    QVERIFY(f.Text1[0] != f.Text1[1]);

    // XPButton1 has no action.
    const QString before = f.Text5->text();
    // Click is emitted directly, without the mouse; the screen stays open, Text5 is unchanged and
    // no notice is recorded.
    emit f.XPButton1->Click();
    QVERIFY(f.isVisible());
    QCOMPARE(f.Text5->text(), before);
    QVERIFY(s.notices.messages.empty());
}

void TestAnagrafe::digitsAndComma_data()
{
    QTest::addColumn<QString>("field");
    // Text2 shows "Nome" at first, so typed characters are appended to it.
    QTest::newRow("Text2 (it shows Nome at first)") << "Text2";
    QTest::newRow("Text11") << "Text11";
    QTest::newRow("Text15") << "Text15";
}

void TestAnagrafe::digitsAndComma()
{
    QFETCH(QString, field);
    Screen s;
    auto *edit = s.form->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setFocus();
    // Moves the caret to the end without selecting, so typing appends to the initial text.
    edit->end(false);
    const QString initial = edit->text();

    // A letter and a period are both refused; only digits and the comma get through.
    type(edit, QStringLiteral("a."));
    QCOMPARE(edit->text(), initial);
    type(edit, QStringLiteral("12,5"));
    QCOMPARE(edit->text(), initial + QStringLiteral("12,5"));
    // Backspace still works on the filtered field, removing the "5".
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), initial + QStringLiteral("12,"));
}

void TestAnagrafe::upperCasing_data()
{
    QTest::addColumn<QString>("field");
    // true means typed letters come out upper case; false means they stay as typed.
    QTest::addColumn<bool>("upper");
    QTest::newRow("Text3") << "Text3" << true;
    QTest::newRow("Text7") << "Text7" << true;
    QTest::newRow("Text12") << "Text12" << true;
    QTest::newRow("Combo1") << "Combo1" << true;
    QTest::newRow("Text13 as typed") << "Text13" << false;
    QTest::newRow("Combo2 as typed") << "Combo2" << false;
}

void TestAnagrafe::upperCasing()
{
    QFETCH(QString, field);
    QFETCH(bool, upper);
    Screen s;
    QWidget *w = s.form->findChild<QWidget *>(field);
    QVERIFY(w);
    QLineEdit *edit = qobject_cast<QLineEdit *>(w);
    // For a combo the typing goes to its own line edit.
    if (auto *combo = qobject_cast<QComboBox *>(w))
        edit = combo->lineEdit();
    QVERIFY(edit);
    edit->setFocus();
    edit->clear();

    type(edit, QStringLiteral("ab"));
    QCOMPARE(edit->text(), upper ? QStringLiteral("AB") : QStringLiteral("ab"));
    QCOMPARE(edit->cursorPosition(), 2);
    // A letter put in the middle keeps the caret right after it.
    edit->setCursorPosition(1);
    // A non-ASCII letter typed in the middle: with the caret at 1 in "AB", typing è gives "AÈB"
    // with the caret at 2, not at the end.
    type(edit, QStringLiteral("è"));
    QCOMPARE(edit->text(), upper ? QStringLiteral("AÈB") : QStringLiteral("aèb"));
    QCOMPARE(edit->cursorPosition(), 2);
}

void TestAnagrafe::text10StoresAndLocks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    // An empty field writes nothing; "123" is stored as text, not as a number; any other text is
    // stored unchanged.
    QTest::newRow("empty: nothing written") << ""
                                            << "";
    QTest::newRow("digits stay text") << "123"
                                      << "123";
    QTest::newRow("other text") << "06 1234,5"
                                << "06 1234,5";
}

void TestAnagrafe::text10StoresAndLocks()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Screen s;
    // The field is editable until it is first left.
    QVERIFY(!s.form->Text10->isReadOnly());
    s.leaveText10(typed);

    QVERIFY(s.form->Text10->isReadOnly());
    QCOMPARE(s.form->Text10->text(), typed);
    const CellValue value = s.store.cell(Anagrafe::TargetSheet, Anagrafe::TargetCell);
    QCOMPARE(value.isEmpty(), typed.isEmpty());
    if (!typed.isEmpty()) {
        // Even digits are stored with type Text.
        QCOMPARE(value.type, CellValue::Type::Text);
        QCOMPARE(s.iv1(), stored);
    }
    QVERIFY(s.notices.messages.empty());

    // Locked for the rest of the run: typing does nothing, and each leaving writes the same text again
    // (an empty field still writes nothing).
    QVERIFY(s.store.setText(Anagrafe::TargetSheet, Anagrafe::TargetCell, QStringLiteral("other")));
    s.form->Text10->setFocus();
    // Typing into the locked field changes nothing.
    type(s.form->Text10, QStringLiteral("9"));
    QCOMPARE(s.form->Text10->text(), typed);
    QTest::keyClick(s.form->Text10, Qt::Key_Tab);
    // A non-empty field writes its text again, replacing "other"; an empty one leaves "other" in
    // place.
    QCOMPARE(s.iv1(), typed.isEmpty() ? QStringLiteral("other") : stored);
}

void TestAnagrafe::text10FailedWriteIsSaidAndNothingLost()
{
    // No workbook open: the store refuses the write.
    Screen s(false);
    s.leaveText10(QStringLiteral("123"));

    // Exactly one notice for the one refused write.
    QCOMPARE(s.notices.messages.size(), size_t(1));
    const RecordingDialogs::Shown &n = s.notices.messages.front();
    QCOMPARE(n.title, QStringLiteral("Gestione"));
    QCOMPARE(n.icon, Dialogs::Icon::Warning);
    QVERIFY2(n.text.contains(QStringLiteral("non è stato scritto")), qPrintable(n.text));
    QVERIFY2(n.text.contains(QStringLiteral("IV1")) && n.text.contains(QStringLiteral("Anagrafe")),
             qPrintable(n.text));
    // The typed text stays in the field and the field is locked even though nothing was written.
    QCOMPARE(s.form->Text10->text(), QStringLiteral("123"));
    QVERIFY(s.form->Text10->isReadOnly());
}

void TestAnagrafe::text10LocksOnlyWhenTheCaretLeaves()
{
    Screen s;
    s.form->Text10->setFocus();
    s.form->Text10->clear();
    type(s.form->Text10, QStringLiteral("55"));
    // Another window taking the focus for a while is not a leaving of the field.
    QWidget other;
    recipe::showWindow(&other);
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!s.form->Text10->isReadOnly());
    QVERIFY(s.iv1().isEmpty());
    other.hide();
    recipe::showWindow(s.form.get());
    QVERIFY(QTest::qWaitForWindowActive(s.form.get()));
    // A click elsewhere on the screen is.
    QTest::mouseClick(s.form->Text13, Qt::LeftButton);
    QVERIFY(s.form->Text10->isReadOnly());
    QCOMPARE(s.iv1(), QStringLiteral("55"));
}

void TestAnagrafe::chiudiAndReopenKeepTheScreen()
{
    test::ProgramMenu m;
    Gestione &menu = m.menu;
    // Opened through the menu's XPButton4 under the key Anagrafe; the menu hides while the screen
    // is shown.
    auto *form = m.open<Anagrafe>(menu.XPButton4, Gestione::Screen::Anagrafe);
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QVERIFY(!menu.isVisible());
    RecordingDialogs notices;
    // Set after opening, since the form is made by the menu.
    form->setDialogs(&notices);
    form->Text5->setText(QStringLiteral("ROMA"));
    form->Check1->setChecked(true);
    form->Text10->setFocus();
    // Leaving Text10 locks it even when nothing was typed.
    QTest::keyClick(form->Text10, Qt::Key_Tab);
    QVERIFY(form->Text10->isReadOnly());

    // A click at the centre of "Chiudi" hides the screen and shows the menu again.
    QTest::mouseClick(form->XPButton2, Qt::LeftButton, {}, form->XPButton2->rect().center());
    QVERIFY(!form->isVisible());
    QVERIFY(menu.isVisible());

    emit menu.XPButton4->Click();
    // Reopening gives the same object, with its text, check and lock kept, so "Chiudi" hides the
    // screen without destroying it.
    QCOMPARE(menu.screen(Gestione::Screen::Anagrafe), form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->Text5->text(), QStringLiteral("ROMA"));
    QVERIFY(form->Check1->isChecked());
    QVERIFY(form->Text10->isReadOnly());
}

void TestAnagrafe::everyControlHasAnAccessibleName()
{
    Screen s;
    QWidget &form = *s.form;
    // Names are given first; then each direct child that takes Tab focus must have a non-blank
    // accessible name, apart from XPButton1, whose caption is empty.
    KeyboardFocus::nameControls(&form);
    // What a screen reader says: each field is named by its label or by the text it shows at first.
    const QList<QWidget *> unnamed{s.form->XPButton1};
    for (QWidget *w : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!(w->focusPolicy() & Qt::TabFocus) || unnamed.contains(w))
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(a && !a->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(w->objectName()));
    }
}

void TestAnagrafe::closeBoxDoesNothing()
{
    Screen s;
    // close() returns false, so the close is refused; a close arriving through the window handle
    // is refused too, and no notice is given.
    QVERIFY(!s.form->close());
    s.form->windowHandle()->close();
    QVERIFY(s.form->isVisible());
    QVERIFY(s.notices.messages.empty());
}

void TestAnagrafe::clock()
{
    Screen s;
    const QString footer = s.form->Label14->text();
    // Before the first tick the footer does not start with "Ore".
    QVERIFY(!footer.startsWith(QStringLiteral("Ore")));
    s.form->clock->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    // The locale and the current time are fixed so the footer text is known in advance.
    s.form->clock->setNow([] { return QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4)); });
    // Waits up to 2500 ms for the footer to be rewritten: 7 March 2024 at 09:05:04 gives
    // "09:05:04" and "07/03/24", with a two-digit year.
    QTRY_COMPARE_WITH_TIMEOUT(s.form->Label14->text(),
                              QStringLiteral("Ore .......09:05:04....del......07/03/24"), 2500);
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestAnagrafe)
#include "tst_anagrafe.moc"
