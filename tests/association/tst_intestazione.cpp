// The association screen: controls at their twips positions, the shared behaviours on its boxes, the
// buttons and the way back to the menu.

#include "FieldBehaviours.h"
#include "Intestazione.h"
#include "KeyboardFocus.h"
#include "ProgramMenu.h"
#include "TestFiles.h"
#include "Typing.h"
#include "WindowRecipe.h"
#include "WorkbookFile.h"
#include "WorkbookStore.h"
#include "XPButton.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>
#include <QtTest>

using namespace gestione;
using gestione::test::type;

namespace {

// Shows the form through the window recipe and waits until it is active, since the key tests need
// focus.
struct Screen
{
    Intestazione form;

    Screen()
    {
        recipe::showWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }

    QLineEdit *box(const QString &name) const { return form.findChild<QLineEdit *>(name); }
    // Each line edit and label as name=text, for comparing the form before and after.
    QStringList texts() const
    {
        QStringList out;
        for (QLineEdit *e : form.findChildren<QLineEdit *>())
            out << e->objectName() + '=' + e->text();
        for (QLabel *l : form.findChildren<QLabel *>())
            out << l->objectName() + '=' + l->text();
        return out;
    }
};

// Twips to pixels, at the resolution the screen reports.
QRect pixels(const QWidget *w, int left, int top, int width, int height)
{
    // At 96 dpi, 375 twips round to 25 pixels. Right and bottom come from the rounded far edge
    // less one, so a control's size follows its rounded edges rather than its rounded width.
    const auto x = [w](int t) { return int(std::lround(t * w->logicalDpiX() / 1440.0)); };
    const auto y = [w](int t) { return int(std::lround(t * w->logicalDpiY() / 1440.0)); };
    return QRect(QPoint(x(left), y(top)), QPoint(x(left + width) - 1, y(top + height) - 1));
}

} // namespace

class TestIntestazione : public QObject
{
    Q_OBJECT

private slots:
    void twipsAtTheScreensResolution();
    void labelsAndBoxesInTheirPlaces();
    void digitsAndComma_data();
    void digitsAndComma();
    void upperCasing_data();
    void upperCasing();
    void inserisciModificaChangesNothing();
    void chiudiAndReopenKeepTheTexts();
    void closeBoxDoesNothing();
    void everyControlHasAnAccessibleName();
    void clock();
};

// At 96 dpi 15 twips make one pixel, so 9855 twips make 657. At 120 and 192 dpi, an inch and 375
// twips give 120 and 50.
void TestIntestazione::twipsAtTheScreensResolution()
{
    // 1440 twips are one logical inch.
    QCOMPARE(recipe::twipsToPixels(15, 96), 1);
    QCOMPARE(recipe::twipsToPixels(9855, 96), 657);
    QCOMPARE(recipe::twipsToPixels(1440, 120), 120);
    QCOMPARE(recipe::twipsToPixels(375, 192), 50);
}

void TestIntestazione::labelsAndBoxesInTheirPlaces()
{
    Screen s;
    Intestazione &f = s.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Utente"));
    // Names and captions in screen order; the places are the form's own table, at this resolution.
    struct Row
    {
        const char *labelName;
        QString caption;
        const char *boxName;
    };
    // Label11 and Text11 come before Label10 and Text10, as on the screen; the tab order checked
    // below follows these rows.
    const Row rows[] = {
        {"Label1", "Denominazione  Brunivo", "Text1"},
        {"Label2", "Domicilio fiscale", "Text2"},
        {"Label3", "Città", "Text3"},
        {"Label4", "PR", "Text4"},
        {"Label5", "CAP", "Text5"},
        {"Label6", "Codice Fiscale", "Text6"},
        {"Label7", "Partita I.V.A.", "Text7"},
        {"Label8", "Iscrizione all'Albo/Nr./del", "Text8"},
        {"Label9", "Banca di appoggio", "Text9"},
        {"Label11", "Conto Corrente N.", "Text11"},
        {"Label10", "Codice IBAN", "Text10"},
    };
    // Rows are matched to Intestazione::Fields by index, so the two tables must have the same
    // length and order.
    QCOMPARE(std::size(rows), Intestazione::Fields.size());
    QList<QWidget *> tabOrder;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &r = rows[i];
        const Intestazione::Field &place = Intestazione::Fields[i];
        QLabel *label = f.*place.label;
        QLineEdit *box = f.*place.box;
        QCOMPARE(label->objectName(), QString::fromLatin1(r.labelName));
        QCOMPARE(box->objectName(), QString::fromLatin1(r.boxName));
        QCOMPARE(label->text(), r.caption);
        QVERIFY(box->text().isEmpty());
        // Every box is 375 twips high; its label has the same height and starts 240 twips higher,
        // reaching into the box.
        QCOMPARE(box->geometry(), pixels(&f, place.left, place.top, place.width, 375));
        QCOMPARE(label->geometry(), pixels(&f, place.left, place.top - 240, place.width, 375));
        // The caption is not hidden under its box.
        QVERIFY(label->alignment() & Qt::AlignTop);
        tabOrder << box;
    }
    // Label15 and Label16 start empty; only Label15's corner is placed in twips.
    QCOMPARE(f.Label15->geometry().topLeft(), pixels(&f, 6240, 120, 0, 0).topLeft());
    QVERIFY(f.Label15->text().isEmpty());
    QVERIFY(f.Label16->text().isEmpty());
    QCOMPARE(f.Label16->geometry().topLeft(), QPoint(0, 0));

    const QList<std::tuple<XPButton *, QString, QString>> buttons
        = {{f.XPButton9, "XPButton9", "Inserisci-Modifica"}, {f.XPButton1, "XPButton1", "Chiudi"}};
    for (const auto &[button, name, caption] : buttons) {
        QCOMPARE(button->objectName(), name);
        QCOMPARE(button->Caption(), caption);
        QCOMPARE(button->toolTip(), QStringLiteral("Stampe"));
        QVERIFY(button->geometry().top() > f.Text10->geometry().bottom());
        QVERIFY(f.rect().contains(button->geometry()));
    }
    // The clock test below waits 2500 ms, enough for two ticks at this interval.
    QCOMPARE(f.Timer2->interval(), 1000);

    // Tab follows the rows.
    tabOrder << f.XPButton9 << f.XPButton1;
    // Starting at Text1, each Tab must land on the next box in row order, then on the two buttons.
    f.Text1->setFocus();
    for (int i = 1; i < tabOrder.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tabOrder[i]);
    }
}

void TestIntestazione::digitsAndComma_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("Text5 CAP") << "Text5";
    QTest::newRow("Text7 Partita IVA") << "Text7";
}

void TestIntestazione::digitsAndComma()
{
    QFETCH(QString, field);
    Screen s;
    QLineEdit *edit = s.box(field);
    edit->setFocus();
    // Letters and the full stop are dropped: typing 0a1.2, keeps 012, and Backspace then removes
    // the comma.
    type(edit, QStringLiteral("0a1.2,"));
    QCOMPARE(edit->text(), QStringLiteral("012,"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QStringLiteral("012"));
}

void TestIntestazione::upperCasing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    // Every box but the two digit boxes and Text11 shows typed text in upper case.
    for (const char *name : {"Text1", "Text2", "Text3", "Text4", "Text6", "Text8", "Text9", "Text10"})
        QTest::newRow(name) << name << "ROMA";
    QTest::newRow("Text11 as typed") << "Text11"
                                     << "roma";
}

void TestIntestazione::upperCasing()
{
    QFETCH(QString, field);
    QFETCH(QString, shown);
    Screen s;
    QLineEdit *edit = s.box(field);
    edit->setFocus();
    type(edit, QStringLiteral("roma"));
    QCOMPARE(edit->text(), shown);
    // The cursor stays after the fourth character, so the casing does not move it.
    QCOMPARE(edit->cursorPosition(), 4);
}

void TestIntestazione::inserisciModificaChangesNothing()
{
    // The screen has no store: build the menu over an open workbook to see that nothing reaches it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Gestione.xls"));
    Error error;
    // A fresh workbook, opened in the store, lets the test see that the button adds no sheet and
    // writes no row.
    QVERIFY(WorkbookFile::create(path, TestPassword, &error));
    test::ProgramMenu m;
    WorkbookStore &store = m.store;
    Gestione &menu = m.menu;
    QVERIFY(store.open(path, TestPassword, &error));
    auto *form = m.open<Intestazione>(menu.XPButton5, Gestione::Screen::Intestazione);
    QVERIFY(form);
    form->Text1->setFocus();
    type(form->Text1, QStringLiteral("brunivo"));
    form->Text11->setText(QStringLiteral("000123"));

    QStringList before;
    // Each widget's name, text (line edits only) and visibility, so any change the click makes
    // shows up.
    for (QWidget *w : form->findChildren<QWidget *>())
        before << w->objectName() + '|'
                + (qobject_cast<QLineEdit *>(w) ? qobject_cast<QLineEdit *>(w)->text() : "") + '|'
                + QString::number(w->isVisible());
    const QStringList sheets = store.sheetNames();
    QTest::mouseClick(form->XPButton9, Qt::LeftButton, {}, form->XPButton9->rect().center());
    QStringList after;
    for (QWidget *w : form->findChildren<QWidget *>())
        after << w->objectName() + '|'
                + (qobject_cast<QLineEdit *>(w) ? qobject_cast<QLineEdit *>(w)->text() : "") + '|'
                + QString::number(w->isVisible());
    QCOMPARE(after, before);
    QVERIFY(form->isVisible());
    // The form stays up and the menu stays hidden: the button neither closes the form nor goes
    // back.
    QVERIFY(!menu.isVisible());
    QCOMPARE(store.sheetNames(), sheets);
    QCOMPARE(store.lastUsedRow(sheets.first()), 0);
}

void TestIntestazione::chiudiAndReopenKeepTheTexts()
{
    test::ProgramMenu m;
    Gestione &menu = m.menu;
    auto *form = m.open<Intestazione>(menu.XPButton5, Gestione::Screen::Intestazione);
    QVERIFY(form);
    QVERIFY(!menu.isVisible());
    form->Text3->setText(QStringLiteral("ROMA"));
    form->Text11->setText(QStringLiteral("cc 12"));

    // Chiudi hides the form and shows the menu; XPButton5 brings back the same instance with its
    // texts as left, Text11 still in lower case.
    QTest::mouseClick(form->XPButton1, Qt::LeftButton, {}, form->XPButton1->rect().center());
    QVERIFY(!form->isVisible());
    QVERIFY(menu.isVisible());
    emit menu.XPButton5->Click();
    QCOMPARE(menu.screen(Gestione::Screen::Intestazione), form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->Text3->text(), QStringLiteral("ROMA"));
    QCOMPARE(form->Text11->text(), QStringLiteral("cc 12"));
}

void TestIntestazione::everyControlHasAnAccessibleName()
{
    Screen s;
    QWidget &form = s.form;
    KeyboardFocus::nameControls(&form);
    // What a screen reader says: each field is named by its label or by the text it shows at first.
    const QList<QWidget *> unnamed{};
    for (QWidget *w : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Only direct children that take focus by Tab are checked.
        if (!(w->focusPolicy() & Qt::TabFocus) || unnamed.contains(w))
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(a && !a->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(w->objectName()));
    }
}

void TestIntestazione::closeBoxDoesNothing()
{
    Screen s;
    const QStringList before = s.texts();
    // Both close() and a close from the window system are refused, and nothing on the form
    // changes.
    QVERIFY(!s.form.close());
    s.form.windowHandle()->close();
    QVERIFY(s.form.isVisible());
    QCOMPARE(s.texts(), before);
}

void TestIntestazione::clock()
{
    Screen s;
    // Before the first tick, Label14 does not show the clock yet.
    QVERIFY(!s.form.Label14->text().startsWith(QStringLiteral("Ore")));
    s.form.clock->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    // A fixed now and the Italian locale make the text exact: the time with seconds and a
    // two-digit year.
    s.form.clock->setNow([] { return QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4)); });
    QTRY_COMPARE_WITH_TIMEOUT(s.form.Label14->text(), QStringLiteral("Ore...09:05:04   del   07/03/24"),
                              2500);
}

QTEST_MAIN(TestIntestazione)
#include "tst_intestazione.moc"
