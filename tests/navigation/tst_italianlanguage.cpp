// Run with the C locale (see CMakeLists.txt): the program still speaks Italian.
#include "FieldBehaviours.h"
#include "ItalianLanguage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

using namespace gestione;

class TestItalianLanguage : public QObject
{
    Q_OBJECT
private slots:
    void displayLocale_data();
    void displayLocale();
    void clockUnderC();
    void qtTextsUnderC();
};

// Rows: the system locale handed in and the short date format expected back. C and it_IT both give
// the Italian dd/MM/yy; it_CH and en_US keep their own.
void TestItalianLanguage::displayLocale_data()
{
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<QString>("shortDate");

    QTest::newRow("C") << QLocale::c() << "dd/MM/yy";
    QTest::newRow("it_IT") << QLocale(QStringLiteral("it_IT")) << "dd/MM/yy";
    QTest::newRow("it_CH keeps its own") << QLocale(QStringLiteral("it_CH")) << "dd.MM.yy";
    QTest::newRow("en_US keeps its own") << QLocale(QStringLiteral("en_US")) << "M/d/yy";
}

void TestItalianLanguage::displayLocale()
{
    QFETCH(QLocale, system);
    QFETCH(QString, shortDate);
    QCOMPARE(ItalianLanguage::displayLocale(system).dateFormat(QLocale::ShortFormat), shortDate);
}

void TestItalianLanguage::clockUnderC()
{
    // Precondition: with any other system locale the expected Italian text below would prove
    // nothing.
    QCOMPARE(QLocale::system().language(), QLocale::C);
    QLabel label;
    QTimer timer;
    fields::Clock clock(&timer, &label);
    clock.setNow([] { return QDateTime(QDate(2026, 12, 13), QTime(9, 5, 4)); });
    clock.tick();
    // Day 13 cannot be a month, so "13/12/26" shows the date is day first even under C.
    QCOMPARE(label.text(), QStringLiteral("Ore...09:05:04   del   13/12/26"));
}

void TestItalianLanguage::qtTextsUnderC()
{
    QVERIFY(ItalianLanguage::install(QCoreApplication::instance()));
    // After install, the default locale writes 1234.5 as "1.234,50": a point groups the thousands
    // and a comma marks the decimals.
    QCOMPARE(QLocale().toString(1234.5, 'f', 2), QStringLiteral("1.234,50"));

    QMessageBox box(QMessageBox::Question, QStringLiteral("Gestione"), QStringLiteral("?"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Annulla"));
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Sì"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&No"));

    QLineEdit edit(QStringLiteral("testo"));
    // createStandardContextMenu returns a new menu that the caller owns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text().section(QLatin1Char('\t'), 0, 0);
    // On failure every menu text is printed, joined by "|".
    QVERIFY2(texts.contains(QStringLiteral("&Incolla")), qPrintable(texts.join(QLatin1Char('|'))));
}

QTEST_MAIN(TestItalianLanguage)
#include "tst_italianlanguage.moc"
