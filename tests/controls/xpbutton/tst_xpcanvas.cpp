// The canvas keeps GDI's pixel rules on top of QPainter: which pixels each
// operation touches.

#include "XPCanvas.h"

#include <QtTest>

#include <functional>

using namespace gestione;
using namespace gestione::xpbutton;

namespace {

using Op = std::function<void(Canvas &)>;

// The pixels an operation changed on a black 10 x 8 image.
QList<QPoint> touched(const Op &op)
{
    QImage img(10, 8, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        // The painter and canvas sit in an inner scope so the painter is destroyed, and its
        // painting finished, before any pixel of the image is read back.
        QPainter p(&img);
        Canvas c(p);
        op(c);
    }
    // Pixels are collected row by row, left to right, the order sorted() gives the expected list,
    // so QCOMPARE can match the two lists directly.
    QList<QPoint> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != qRgb(0, 0, 0))
                out << QPoint(x, y);
    return out;
}

// Both ends are included: row(1, 1, 5) gives the five points (1,1) to (5,1).
QList<QPoint> row(int y, int x0, int x1)
{
    QList<QPoint> out;
    for (int x = x0; x <= x1; ++x)
        out << QPoint(x, y);
    return out;
}

QList<QPoint> column(int x, int y0, int y1)
{
    QList<QPoint> out;
    for (int y = y0; y <= y1; ++y)
        out << QPoint(x, y);
    return out;
}

// Orders by y, then by x, to match the scan order of touched().
QList<QPoint> sorted(QList<QPoint> pts)
{
    std::sort(pts.begin(), pts.end(),
              [](QPoint a, QPoint b) { return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x(); });
    return pts;
}

} // namespace

// Lets a std::function be a column type of the data-driven test.
Q_DECLARE_METATYPE(Op)

class TestXPCanvas : public QObject
{
    Q_OBJECT

private slots:
    void pixelsTouched_data();
    void pixelsTouched();
    void colourIsExact();
    void focusRectInverts();
    void textIsCentredOnOneLine();
};

void TestXPCanvas::pixelsTouched_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QList<QPoint>>("pixels");
    // Colours put red in the low byte, as colourIsExact shows; 0x00FFFFFF is white, so every pixel
    // an operation draws differs from the black background.
    const Colour c = 0x00FFFFFF;

    // The end point is left out, as with GDI: a line from x 1 to 6 draws 1..5, and the same line
    // drawn from 6 to 1 draws 6..2.
    QTest::newRow("line right") << Op([c](Canvas &k) { k.line(1, 1, 6, 1, c); }) << row(1, 1, 5);
    QTest::newRow("line left") << Op([c](Canvas &k) { k.line(6, 1, 1, 1, c); }) << row(1, 2, 6);
    QTest::newRow("line down") << Op([c](Canvas &k) { k.line(2, 0, 2, 5, c); }) << column(2, 0, 4);
    QTest::newRow("line up") << Op([c](Canvas &k) { k.line(2, 5, 2, 0, c); }) << column(2, 1, 5);
    QTest::newRow("line of one pixel")
        << Op([c](Canvas &k) { k.line(3, 3, 4, 3, c); }) << QList<QPoint>{{3, 3}};
    QTest::newRow("line of two pixels") << Op([c](Canvas &k) { k.line(3, 3, 3, 5, c); }) << column(3, 3, 4);
    // Start equal to end leaves out the only point, so nothing is drawn.
    QTest::newRow("zero-length line") << Op([c](Canvas &k) { k.line(3, 3, 3, 3, c); }) << QList<QPoint>{};
    // (0,0) to (3,3) draws three pixels; the end pixel (3,3) is dropped, and going back it is
    // (0,0) that is dropped.
    QTest::newRow("diagonal") << Op([c](Canvas &k) { k.line(0, 0, 3, 3, c); })
                              << QList<QPoint>{{0, 0}, {1, 1}, {2, 2}};
    QTest::newRow("diagonal back") << Op([c](Canvas &k) { k.line(3, 3, 0, 0, c); })
                                   << QList<QPoint>{{1, 1}, {2, 2}, {3, 3}};
    // x 10 is the end point and so is not drawn; 7..9 are the last columns of the 10-wide image.
    QTest::newRow("line past the edge") << Op([c](Canvas &k) { k.line(7, 6, 10, 6, c); }) << row(6, 7, 9);

    // The arguments are x, y, width, height: 3 wide and 2 high from (1,2) covers x 1..3 on rows 2
    // and 3.
    QTest::newRow("fill") << Op([c](Canvas &k) { k.fillRect(1, 2, 3, 2, c); }) << row(2, 1, 3) + row(3, 1, 3);
    QTest::newRow("fill empty") << Op([c](Canvas &k) { k.fillRect(1, 2, 0, 2, c); }) << QList<QPoint>{};
    // A 4 x 3 frame at (1,1) draws rows 1 and 3 in full and only the two side pixels, x 1 and x 4,
    // on row 2.
    QTest::newRow("frame") << Op([c](Canvas &k) { k.frameRect(1, 1, 4, 3, c); })
                           << row(1, 1, 4) + row(3, 1, 4) + QList<QPoint>{{1, 2}, {4, 2}};
    QTest::newRow("frame one wide") << Op([c](Canvas &k) { k.frameRect(2, 1, 1, 3, c); }) << column(2, 1, 3);
    // Zero or negative width draws nothing for either fill or frame.
    QTest::newRow("frame negative") << Op([c](Canvas &k) { k.frameRect(2, 1, -2, 3, c); }) << QList<QPoint>{};
    QTest::newRow("pixel") << Op([c](Canvas &k) { k.pixel(9, 7, c); }) << QList<QPoint>{{9, 7}};

    // Every other pixel of the border, starting at the top-left corner.
    QTest::newRow("focus rect") << Op([](Canvas &k) {
        // The Rect is left, top, right, bottom with right and bottom excluded, so the border runs
        // over x 1..5 and y 1..4. The dots drawn are those where x + y is even, e.g. (2,4) but not
        // (1,4).
        k.focusRect({1, 1, 6, 5});
    }) << QList<QPoint>{{1, 1}, {3, 1}, {5, 1}, {1, 3}, {5, 3}, {2, 4}, {4, 4}};
    QTest::newRow("focus rect one row") << Op([](Canvas &k) {
        // A one-row rectangle at y 3 gives dots on x 2, 4 and 6 of the span 2..6.
        k.focusRect({2, 3, 7, 4});
    }) << QList<QPoint>{{2, 3}, {4, 3}, {6, 3}};
    QTest::newRow("focus rect empty") << Op([](Canvas &k) { k.focusRect({4, 4, 4, 6}); }) << QList<QPoint>{};
}

void TestXPCanvas::pixelsTouched()
{
    QFETCH(Op, op);
    QFETCH(QList<QPoint>, pixels);
    // touched() scans rows in order, and sorted() puts the expected points in that same order.
    QCOMPARE(touched(op), sorted(pixels));
}

void TestXPCanvas::colourIsExact()
{
    QImage img(4, 4, QImage::Format_RGB32);
    QPainter p(&img);
    Canvas c(p);
    // 0x00123456 gives red 0x56, green 0x34 and blue 0x12.
    c.clear(0x00123456);
    // The line runs from x 0 to the image width 4, so x 3 is its last pixel drawn, the one
    // checked.
    c.line(0, 1, 4, 1, 0x00D8E9EC);
    c.pixel(2, 3, 0x00010203);
    // The painter is ended before any pixel is read back.
    p.end();
    QCOMPARE(img.pixel(0, 0), qRgb(0x56, 0x34, 0x12)); // red is the low byte
    QCOMPARE(img.pixel(3, 1), qRgb(0xEC, 0xE9, 0xD8));
    QCOMPARE(img.pixel(2, 3), qRgb(0x03, 0x02, 0x01));
}

void TestXPCanvas::focusRectInverts()
{
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(qRgb(0xC0, 0xC0, 0xC0));
    QPainter p(&img);
    Canvas c(p);
    c.focusRect({0, 0, 8, 6});
    // The focus rectangle inverts: 0xC0 becomes 0xFF - 0xC0 = 0x3F; (1,0) lies between two dots
    // and keeps its grey.
    QCOMPARE(img.pixel(0, 0), qRgb(0x3F, 0x3F, 0x3F));
    QCOMPARE(img.pixel(1, 0), qRgb(0xC0, 0xC0, 0xC0));
    // Drawn twice it is gone, as on Windows.
    c.focusRect({0, 0, 8, 6});
    p.end();
    // A second inversion gives back 0xC0, and alpha stays 255.
    QCOMPARE(img.pixel(0, 0), qRgb(0xC0, 0xC0, 0xC0));
    QCOMPARE(qAlpha(img.pixel(0, 0)), 255);
}

void TestXPCanvas::textIsCentredOnOneLine()
{
    auto bounds = [](const QString &s, const Rect &r) {
        // Draws the text white on black and returns the smallest box holding every non-black
        // pixel.
        QImage img(120, 40, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        Canvas c(p);
        c.setFont(QFont("DejaVu Sans", 9));
        c.setTextColour(0x00FFFFFF);
        c.text(s, r);
        p.end();
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != qRgb(0, 0, 0))
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect box = bounds("Stampa", {0, 0, 120, 40});
    QVERIFY(!box.isEmpty());
    // The left margin, box.left(), and the right margin, 119 - box.right(), must differ by at most
    // 2 pixels.
    QVERIFY2(qAbs(box.left() - (119 - box.right())) <= 2, "not centred across");
    QVERIFY2(box.top() > 8 && box.bottom() < 32, "not centred down");
    // A line break does not start a second line.
    const QRect broken = bounds("Sta\nmpa", {0, 0, 120, 40});
    // A second line would about double the height; the box with the break must stay within 2
    // pixels of the one-line box.
    QVERIFY(qAbs(broken.height() - box.height()) <= 2);
    // Nothing outside the rectangle.
    const QRect clipped = bounds("Stampa Stampa Stampa", {10, 0, 40, 40});
    QVERIFY(clipped.left() >= 10 && clipped.right() < 40);
}

QTEST_MAIN(TestXPCanvas)
#include "tst_xpcanvas.moc"
