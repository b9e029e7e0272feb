// What the store refuses to open, the file left as it was; on every system (the store's other tests
// need POSIX).
#include "TestFiles.h"
#include "WorkbookStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace gestione;

class TestWorkbookOpen : public QObject
{
    Q_OBJECT

private slots:
    void missingFileAndFileLeftAsItWas()
    {
        QTemporaryDir dir;
        WorkbookStore store;
        Error e;
        const QString missing = dir.filePath(QStringLiteral("Gestione.xls"));
        QVERIFY(!store.open(missing, TestPassword, &e));
        QCOMPARE(e.code, ErrorCode::FileMissing);
        QVERIFY2(e.message.contains(QDir::toNativeSeparators(missing)), qPrintable(e.message));

        const QString copy = dir.filePath(QStringLiteral("copia.xls"));
        QVERIFY(QFile::copy(QStringLiteral(GESTIONE_TEST_DATA "/completo.xls"), copy));
        const QByteArray before = fixture(QStringLiteral("completo.xls"));
        QVERIFY(!store.open(copy, QStringLiteral("sbagliata"), &e));
        QCOMPARE(e.code, ErrorCode::WrongPassword);
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QVERIFY(!store.isOpen());
    }

    // The store takes no empty password, whatever the file.
    void emptyPasswordIsRefused()
    {
        QVERIFY(!WorkbookStore::isValidPassword(QString()));
        WorkbookStore store;
        Error e;
        QTemporaryDir dir;
        QVERIFY(!store.open(dir.filePath(QStringLiteral("Gestione.xls")), QString(), &e));
        QCOMPARE(e.code, ErrorCode::InvalidPassword);
    }
};

QTEST_GUILESS_MAIN(TestWorkbookOpen)
#include "tst_workbookopen.moc"
