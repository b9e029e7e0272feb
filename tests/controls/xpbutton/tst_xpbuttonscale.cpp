// The button on a screen of device pixel ratio 2 (run with QT_SCALE_FACTOR=2 under Xvfb): every
// logical pixel of its look is a clean 2x2 block, and the caption is drawn at full resolution.
#include "XPButton.h"

#include <QtTest>

using namespace gestione;

class TestXPButtonScale : public QObject
{
    Q_OBJECT

    // The device pixels of the shown button, at the screen's ratio.
    static QImage deviceShot(XPButton &b)
    {
        const QPixmap pm = b.grab();
        return pm.toImage().convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void initTestCase() { QVERIFY2(qApp->devicePixelRatio() == 2, "QT_SCALE_FACTOR=2 expected"); }

    void everyLookIsMadeOfWholeBlocks_data()
    {
        QTest::addColumn<int>("type");
        for (int type = 1; type <= 4; ++type)
            QTest::addRow("type %d", type) << type;
    }

    void everyLookIsMadeOfWholeBlocks()
    {
        QFETCH(int, type);
        XPButton b;
        b.setButtonType(type);
        b.setCaption(QString());
        b.resize(60, 24);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        QCOMPARE(b.devicePixelRatioF(), 2.0);

        const QImage device = deviceShot(b);
        QCOMPARE(device.size(), QSize(120, 48));
        const QImage logical
            = b.renderLook(b.drawnState(), b.hasFocus()).convertToFormat(QImage::Format_RGB32);
        int compared = 0;
        for (int y = 0; y < logical.height(); ++y) {
            for (int x = 0; x < logical.width(); ++x) {
                if (qAlpha(b.renderLook(b.drawnState(), b.hasFocus()).pixel(x, y)) == 0)
                    continue; // cut away by the outline
                const QRgb want = logical.pixel(x, y);
                for (const QPoint d : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}) {
                    const QRgb got = device.pixel(2 * x + d.x(), 2 * y + d.y());
                    if (got != want)
                        QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4")
                                             .arg(x)
                                             .arg(y)
                                             .arg(got, 8, 16)
                                             .arg(want, 8, 16)));
                    ++compared;
                }
            }
        }
        QVERIFY(compared > 4 * 60 * 20);
    }

    void captionAtFullResolution()
    {
        XPButton b;
        b.setCaption(QStringLiteral("Tesseramento"));
        b.resize(170, 34);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        const QImage device = deviceShot(b);
        // An upscaled caption would repeat each pixel in its 2x2 block; a sharp one does not.
        int split = 0;
        for (int y = 0; y + 1 < device.height(); y += 2) {
            for (int x = 0; x + 1 < device.width(); x += 2) {
                const QRgb c = device.pixel(x, y);
                if (device.pixel(x + 1, y) != c || device.pixel(x, y + 1) != c
                    || device.pixel(x + 1, y + 1) != c)
                    ++split;
            }
        }
        QVERIFY2(split > 50, qPrintable(QString::number(split)));
    }
};

QTEST_MAIN(TestXPButtonScale)
#include "tst_xpbuttonscale.moc"
