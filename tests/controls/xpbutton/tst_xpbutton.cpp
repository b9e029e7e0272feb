// The XPButton widget: its looks read back pixel by pixel, and its events
// under real QTest mouse and key input.

#include "XPButton.h"

#include <QLineEdit>
#include <QtTest>

#include <memory>

using namespace gestione;
using namespace gestione::xpbutton;

namespace {

// Every expected colour below has a zero top byte, so this value can never be mistaken for a drawn
// colour.
constexpr quint32 Cut = 0xFF000000u; // pixel outside the outline

// &H00BBGGRR of a rendered pixel, or Cut where the mask left it transparent.
quint32 colourAt(const QImage &img, int x, int y)
{
    // The image starts fully transparent, so a pixel with zero alpha is one the button's mask kept
    // the render from touching.
    const QRgb p = img.pixel(x, y);
    if (qAlpha(p) == 0)
        return Cut;
    return rgbColour(qRed(p), qGreen(p), qBlue(p));
}

QString hex(quint32 c)
{
    // For example 0x00733C00 prints as "&H00733C00": eight hex digits with leading zeros, in upper
    // case, as in the failure messages of checkPixels.
    return c == Cut ? QStringLiteral("cut")
                    : QStringLiteral("&H%1").arg(c, 8, 16, QLatin1Char('0')).toUpper();
}

// The button as its screen shows it, outline included.
QImage shot(QWidget *w)
{
    // The ARGB format keeps the alpha that colourAt reads; filling with transparent first is what
    // makes cut pixels tell apart from drawn ones.
    QImage img(w->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    w->render(&img);
    return img;
}

// Bounding box of every pixel where the two images differ; a null rectangle when they are equal.
// Sizes come from the first image, so the second must be at least as large.
QRect differingPixels(const QImage &a, const QImage &b)
{
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// One expected sample: a point in widget coordinates and its &H00BBGGRR colour, or Cut where the
// outline leaves the pixel out.
struct Pixel
{
    int x, y;
    quint32 colour;
};

// A screen with a plain focus holder first in the tab order and two buttons.
struct Screen
{
    QWidget window;
    QLineEdit *other;
    XPButton *a;
    XPButton *b;
    // Each recorded signal appends one line here, in the order the button raised them.
    QStringList log;

    // Gives the focus to button a, or away from it to the line edit.
    bool focusA(bool focused)
    {
        (focused ? static_cast<QWidget *>(a) : other)->setFocus();
        // Focus only lands once the window is active, so callers check ready() first; the result
        // says whether the focus ended where asked.
        return a->hasFocus() == focused;
    }

    Screen()
    {
        // Created first, so it comes before both buttons in the tab order; arrowKeysMoveFocus
        // relies on this when Left leaves button a.
        other = new QLineEdit(&window);
        other->setGeometry(0, 0, 60, 20);
        // Button a sits at 10,30 in the window at 60 x 24, so window point 16,34 is its local
        // point 6,4.
        a = new XPButton(&window);
        a->setGeometry(10, 30, 60, 24);
        b = new XPButton(&window);
        b->setGeometry(10, 60, 60, 24);
        window.resize(200, 100);
        window.show();
        window.activateWindow();
    }
    // Every test waits on this before sending focus or input, since keys and focus go nowhere
    // while the window is not yet active.
    bool ready() { return QTest::qWaitForWindowActive(&window); }

    // Signals carry their arguments by reference; each lambda only reads them, formatting
    // "MouseDown button shift x y", "KeyDown key shift" and so on. Button b is recorded by no
    // test, so its events never reach the log.
    void record(XPButton *btn)
    {
        QObject::connect(btn, &XPButton::Click, [this] { log << "Click"; });
        QObject::connect(btn, &XPButton::MouseDown, [this](qint16 &b, qint16 &s, float &x, float &y) {
            log << QStringLiteral("MouseDown %1 %2 %3 %4").arg(b).arg(s).arg(x).arg(y);
        });
        QObject::connect(btn, &XPButton::MouseUp, [this](qint16 &b, qint16 &s, float &x, float &y) {
            log << QStringLiteral("MouseUp %1 %2 %3 %4").arg(b).arg(s).arg(x).arg(y);
        });
        QObject::connect(btn, &XPButton::KeyPress,
                         [this](qint16 &k) { log << QStringLiteral("KeyPress %1").arg(k); });
        QObject::connect(btn, &XPButton::KeyDown, [this](qint16 &k, qint16 &s) {
            log << QStringLiteral("KeyDown %1 %2").arg(k).arg(s);
        });
        QObject::connect(btn, &XPButton::KeyUp, [this](qint16 &k, qint16 &s) {
            log << QStringLiteral("KeyUp %1 %2").arg(k).arg(s);
        });
    }
};

// Reports the first wrong sample with its coordinates and both colours; QFAIL returns from this
// helper, so later samples are not checked once one fails.
void checkPixels(const QImage &img, const QList<Pixel> &pixels)
{
    for (const Pixel &p : pixels) {
        const quint32 got = colourAt(img, p.x, p.y);
        if (got != p.colour)
            QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3, expected %4")
                                 .arg(p.x)
                                 .arg(p.y)
                                 .arg(hex(got), hex(p.colour))));
    }
}

} // namespace

// Needed so QList<Pixel> can be a QTest data column in the looks tests.
Q_DECLARE_METATYPE(Pixel)

class TestXPButton : public QObject
{
    Q_OBJECT

private slots:
    // Each *_data slot fills the rows that the test of the same name fetches with QFETCH.
    void type3Looks_data();
    void type3Looks();
    void type2Looks_data();
    void type2Looks();
    void captionMovesWhenPressed_data();
    void captionMovesWhenPressed();
    void noFocusIndicatorWhenDisabledOrHidden_data();
    void noFocusIndicatorWhenDisabledOrHidden();

    void spaceBar();
    void mouseButtons_data();
    void mouseButtons();
    void dragOutAndBackIn();
    void doubleClickIsOneClick();
    void disabledButtonRaisesNothing();
    void accessKey();
    void arrowKeysMoveFocus();
    void receiverChangesArguments();

    void newButtonDefaults();
    void assignmentsMarkChangedAndRepaint();
    void typeChangeKeepsOutlineUntilResize();
    void schemeOneFollowsApplicationPalette();
    void layoutThroughTheWidget();
};

// ---- looks -------------------------------------------------------------

void TestXPButton::type3Looks_data()
{
    QTest::addColumn<quint8>("state");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QList<Pixel>>("pixels");

    // 40 x 10; shading rows 3..6 are the only face between the inner lines.
    // Rows 3 and 5 land on halves: 75*3/10 = 22.5 -> 22, 75*5/10 = 37.5 -> 38.
    const QList<Pixel> outline{
        {0, 0, Cut},        {1, 0, Cut},         {38, 0, Cut},        {39, 0, Cut},
        {0, 1, Cut},        {39, 1, Cut},        {0, 8, Cut},         {39, 8, Cut},
        {0, 9, Cut},        {1, 9, Cut},         {38, 9, Cut},        {39, 9, Cut},
        {2, 0, 0x00733C00}, {37, 0, 0x00733C00}, {2, 9, 0x00733C00},  {37, 9, 0x00733C00},
        {0, 2, 0x00733C00}, {0, 7, 0x00733C00},  {39, 2, 0x00733C00}, {39, 7, 0x00733C00},
        {1, 1, 0x007B4D10}, {38, 1, 0x007B4D10}, {1, 8, 0x007B4D10},  {38, 8, 0x007B4D10}};

    // Adds the inner light and dark lines and samples of the shaded face; x = 20 samples the
    // middle of a row, the other x values its ends.
    QList<Pixel> released = outline;
    released << Pixel{2, 1, 0x00FFE7CE} << Pixel{37, 1, 0x00FFE7CE} << Pixel{1, 2, 0x00F7D7BD}
             << Pixel{38, 2, 0x00F7D7BD} << Pixel{1, 3, 0x00E7AE8C} << Pixel{38, 6, 0x00E7AE8C}
             << Pixel{1, 7, 0x00E7AE8C} << Pixel{20, 7, 0x00E7AE8C} << Pixel{38, 7, 0x00E7AE8C}
             << Pixel{2, 8, 0x00EF826B} << Pixel{37, 8, 0x00EF826B} << Pixel{3, 3, 0x00F0E9E9}
             << Pixel{20, 4, 0x00EBE1E1} << Pixel{36, 5, 0x00E6D9D9} << Pixel{3, 6, 0x00E1D2D2};
    // Without focus the inner columns 2 and 37 carry the same shading as the face next to them.
    QList<Pixel> unfocused = released;
    unfocused << Pixel{2, 3, 0x00F0E9E9} << Pixel{37, 6, 0x00E1D2D2};
    // With focus those four inner corners turn white, and the rest stays as released.
    QList<Pixel> focused = released;
    focused << Pixel{2, 3, 0x00FFFFFF} << Pixel{2, 6, 0x00FFFFFF} << Pixel{37, 3, 0x00FFFFFF}
            << Pixel{37, 6, 0x00FFFFFF};

    // Pressed: 85*3/10 = 25.5 -> 26, 85*5/10 = 42.5 -> 42.
    QList<Pixel> pressed = outline;
    // One list serves both pressed rows: a pressed type 3 button looks the same with and without
    // focus, which noFocusIndicatorWhenDisabledOrHidden also expects.
    pressed << Pixel{2, 1, 0x00000000} << Pixel{37, 1, 0x00000000} << Pixel{1, 2, 0x00E0E0E0}
            << Pixel{38, 2, 0x00E0E0E0} << Pixel{1, 3, 0x00FF8080} << Pixel{38, 5, 0x00FF8080}
            << Pixel{20, 7, 0x00FF8080} << Pixel{2, 8, 0x00404040} << Pixel{37, 8, 0x00404040}
            << Pixel{2, 3, 0x00E0E0E0} << Pixel{2, 6, 0x00E0E0E0} << Pixel{37, 3, 0x00FFFFFF}
            << Pixel{37, 6, 0x00FFFFFF} << Pixel{3, 3, 0x00EDE5E5} << Pixel{20, 5, 0x00E1D5D5}
            << Pixel{36, 6, 0x00DBCCCC};

    // The disabled rows have no focused variant because Qt gives no focus to a disabled widget.
    QList<Pixel> disabled = outline;
    disabled << Pixel{2, 1, 0x00FFEAD0} << Pixel{1, 2, 0x00FAD9BF} << Pixel{38, 2, 0x00FAD9BF}
             << Pixel{1, 3, 0x00FDBA99} << Pixel{20, 7, 0x00FDBA99} << Pixel{2, 8, 0x00FE8A71}
             << Pixel{37, 8, 0x00FE8A71} << Pixel{2, 3, 0x00F3EDED} << Pixel{20, 5, 0x00EBE1E1};

    // The state column is cast to quint8 because that is the column's declared type, and QFETCH
    // requires the exact type.
    QTest::newRow("released") << quint8(Released) << true << false << unfocused;
    QTest::newRow("released, focus") << quint8(Released) << true << true << focused;
    QTest::newRow("pressed") << quint8(Pressed) << true << false << pressed;
    QTest::newRow("pressed, focus") << quint8(Pressed) << true << true << pressed;
    QTest::newRow("disabled") << quint8(Released) << false << false << disabled;
}

void TestXPButton::type3Looks()
{
    QFETCH(quint8, state);
    QFETCH(bool, enabled);
    QFETCH(bool, focused);
    QFETCH(QList<Pixel>, pixels);

    Screen s;
    QVERIFY(s.ready());
    // The type is set before the resize; the outline mask is rebuilt only on a resize, as
    // typeChangeKeepsOutlineUntilResize shows, so the other order would leave the old rectangle.
    s.a->setButtonType(3);
    s.a->resize(40, 10);
    // Disabling before focusA(false) is harmless: focus goes to the line edit either way.
    s.a->setEnabled(enabled);
    QVERIFY(s.focusA(focused));
    s.a->paint(state, true);
    checkPixels(shot(s.a), pixels);
}

void TestXPButton::type2Looks_data()
{
    QTest::addColumn<quint8>("state");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("showFocusRect");
    QTest::addColumn<QList<Pixel>>("pixels");

    // 30 x 12, scheme 3: face C0C0C0, light DFDFDF, highlight FFFFFF,
    // shadow 808080, dark shadow 000000. A focus dot inverts C0C0C0 to 3F3F3F.
    const QList<Pixel> notDefault{{0, 0, 0x00FFFFFF},   {28, 0, 0x00FFFFFF},  {29, 0, 0x00000000},
                                  {0, 10, 0x00FFFFFF},  {0, 11, 0x00000000},  {29, 11, 0x00000000},
                                  {15, 11, 0x00000000}, {29, 6, 0x00000000},  {1, 1, 0x00DFDFDF},
                                  {27, 1, 0x00DFDFDF},  {1, 9, 0x00DFDFDF},   {28, 1, 0x00808080},
                                  {1, 10, 0x00808080},  {27, 10, 0x00808080}, {28, 10, 0x00808080},
                                  {4, 4, 0x00C0C0C0},   {6, 4, 0x00C0C0C0},   {10, 6, 0x00C0C0C0}};
    // As the default button (focused) the frame gains an outer black ring, and the white and light
    // lines move one pixel inward.
    const QList<Pixel> defaultFrame{{0, 0, 0x00000000},
                                    {29, 0, 0x00000000},
                                    {0, 11, 0x00000000},
                                    {29, 11, 0x00000000},
                                    {15, 0, 0x00000000},
                                    {0, 6, 0x00000000},
                                    {1, 1, 0x00FFFFFF},
                                    {27, 1, 0x00FFFFFF},
                                    {1, 5, 0x00FFFFFF},
                                    {2, 2, 0x00DFDFDF},
                                    {26, 2, 0x00DFDFDF},
                                    {2, 8, 0x00DFDFDF},
                                    {28, 1, 0x00000000},
                                    {28, 5, 0x00000000},
                                    {1, 10, 0x00000000},
                                    {20, 10, 0x00000000},
                                    // the shadow column runs to the bottom inner row, over the dark line
                                    {27, 2, 0x00808080},
                                    {27, 10, 0x00808080},
                                    {2, 9, 0x00808080},
                                    {26, 9, 0x00808080},
                                    {10, 6, 0x00C0C0C0}};
    // Focus dots alternate with face pixels, starting 4 pixels in from each edge; each dot is the
    // face C0C0C0 inverted, 0xFF - 0xC0 = 0x3F per channel.
    const QList<Pixel> dots{{4, 4, 0x003F3F3F},  {5, 4, 0x00C0C0C0}, {6, 4, 0x003F3F3F},
                            {4, 5, 0x00C0C0C0},  {4, 6, 0x003F3F3F}, {25, 4, 0x00C0C0C0},
                            {25, 5, 0x003F3F3F}, {4, 7, 0x00C0C0C0}, {5, 7, 0x003F3F3F}};
    const QList<Pixel> noDots{
        {4, 4, 0x00C0C0C0}, {6, 4, 0x00C0C0C0}, {4, 6, 0x00C0C0C0}, {25, 5, 0x00C0C0C0}, {5, 7, 0x00C0C0C0}};
    const QList<Pixel> pressedFrame{{0, 0, 0x00000000}, {29, 11, 0x00000000}, {29, 0, 0x00000000},
                                    {1, 1, 0x00808080}, {28, 10, 0x00808080}, {28, 1, 0x00808080},
                                    {2, 2, 0x00C0C0C0}, {27, 9, 0x00C0C0C0}};

    // The focused column doubles as the default-button flag: type 2 draws its default frame only
    // with focus.
    QTest::newRow("released, not default") << quint8(Released) << false << true << notDefault;
    QTest::newRow("released, default") << quint8(Released) << true << true << defaultFrame + dots;
    QTest::newRow("released, default, no focus rect")
        << quint8(Released) << true << false << defaultFrame + noDots;
    // Pressed without focus shows no dots; pressed with focus shows them unless ShowFocusRect is
    // off.
    QTest::newRow("pressed") << quint8(Pressed) << false << true << pressedFrame + noDots;
    QTest::newRow("pressed, focus") << quint8(Pressed) << true << true << pressedFrame + dots;
    QTest::newRow("pressed, focus, no focus rect")
        << quint8(Pressed) << true << false << pressedFrame + noDots;
}

void TestXPButton::type2Looks()
{
    QFETCH(quint8, state);
    QFETCH(bool, focused);
    QFETCH(bool, showFocusRect);
    QFETCH(QList<Pixel>, pixels);

    Screen s;
    QVERIFY(s.ready());
    // Type 2 is the default for a new button, so only the scheme is set here.
    s.a->setColorScheme(3);
    s.a->resize(30, 12);
    s.a->setShowFocusRect(showFocusRect);
    QVERIFY(s.focusA(focused));
    s.a->paint(state, true);
    checkPixels(shot(s.a), pixels);
}

void TestXPButton::captionMovesWhenPressed_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QPoint>("shift");
    // Type 5 is the one type whose caption stays put when pressed; all others move it one pixel
    // right and down.
    for (int t = 1; t <= 7; ++t)
        QTest::addRow("type %d", t) << t << (t == 5 ? QPoint(0, 0) : QPoint(1, 1));
}

void TestXPButton::captionMovesWhenPressed()
{
    QFETCH(int, type);
    QFETCH(QPoint, shift);

    Screen s;
    QVERIFY(s.ready());
    // Keeps button a unfocused, so no focus look enters the shots.
    s.other->setFocus();
    s.a->setButtonType(type);
    s.a->resize(70, 26);

    // Setting the caption also drops a drawn pressed state, so the second call's first shot is
    // released again, not left pressed by the first call.
    auto looks = [&](const QString &caption) {
        s.a->setCaption(caption);
        const QImage released = shot(s.a);
        s.a->paint(Pressed, true);
        return std::make_pair(released, shot(s.a));
    };
    const auto [releasedBare, pressedBare] = looks(QString());
    const auto [releasedText, pressedText] = looks(QStringLiteral("&Wg"));

    // Diffing a bare button against one with a caption leaves only the caption's pixels; the box
    // around them is where the caption is drawn.
    const QRect released = differingPixels(releasedBare, releasedText);
    const QRect pressed = differingPixels(pressedBare, pressedText);
    // A caption that drew nothing would give two empty boxes and pass the comparison, hence this
    // check.
    QVERIFY(!released.isEmpty());
    QCOMPARE(pressed, released.translated(shift));
}

void TestXPButton::noFocusIndicatorWhenDisabledOrHidden_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<quint8>("state");
    for (int t = 1; t <= 7; ++t) {
        QTest::addRow("type %d released", t) << t << quint8(Released);
        QTest::addRow("type %d pressed", t) << t << quint8(Pressed);
    }
}

void TestXPButton::noFocusIndicatorWhenDisabledOrHidden()
{
    QFETCH(int, type);
    QFETCH(quint8, state);

    // Qt never gives a disabled widget the focus, so the looks are asked
    // for directly with and without focus.
    XPButton b;
    // A button that is never shown; renderLook draws a look for a given focus without needing the
    // widget to hold the focus.
    b.resize(50, 20);
    b.setButtonType(type);
    b.setCaption(QStringLiteral("Ok"));

    const QImage focusedLook = b.renderLook(state, true);
    const QImage plainLook = b.renderLook(state, false);
    // Type 4 has no focus indicator at all; every other type shows one when
    // released (type 3 pressed also has none).
    const bool hasIndicator = type != 4 && !(type == 3 && state == Pressed);
    QCOMPARE(focusedLook != plainLook, hasIndicator);

    // With the focus rectangle hidden, the focused look is compared against the plain one below:
    // identical for every case but type 2 released.
    b.setShowFocusRect(false);
    const QImage hiddenFocused = b.renderLook(state, true);
    if (type == 2 && state == Released)
        QVERIFY(hiddenFocused != plainLook); // still the default-button frame
    b.setShowFocusRect(true);
    // Disabled, focus must change nothing, for every type and state.
    b.setEnabled(false);
    QCOMPARE(b.renderLook(state, true), b.renderLook(state, false));

    if (type == 2 && state == Released) {
        // Without the dots the default look differs from the dotted one only there.
        const QRect dotsArea = differingPixels(hiddenFocused, focusedLook);
        // For the 50 x 20 button the dots span 4 pixels in from each edge: right edge 50 - 1 - 4 =
        // 45, bottom 20 - 1 - 4 = 15.
        QCOMPARE(dotsArea, QRect(QPoint(4, 4), QPoint(45, 15)));
    } else {
        QCOMPARE(hiddenFocused, plainLook);
    }
}

// ---- events ------------------------------------------------------------

void TestXPButton::spaceBar()
{
    Screen s;
    QVERIFY(s.ready());
    s.record(s.a);
    s.a->setFocus();

    QTest::keyPress(s.a, Qt::Key_Space);
    // The button draws pressed while the space bar is held and released when it is let go.
    QCOMPARE(s.a->drawnState(), quint8(Pressed));
    QTest::keyRelease(s.a, Qt::Key_Space);
    QCOMPARE(s.a->drawnState(), quint8(Released));
    // KeyPress is the typed character; the mouse events carry button 1, shift 1.
    QCOMPARE(s.log,
             QStringList({"MouseDown 1 1 1 1", "KeyDown 32 0", "KeyPress 32", "MouseUp 1 1 1 1", "Click",
                          "KeyUp 32 0"}));

    // Enter has no action of its own.
    s.log.clear();
    // Return (code 13) raises only the three key events.
    QTest::keyClick(s.a, Qt::Key_Return);
    QCOMPARE(s.log, QStringList({"KeyDown 13 0", "KeyPress 13", "KeyUp 13 0"}));
}

void TestXPButton::mouseButtons_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<quint8>("lookWhileDown");
    QTest::addColumn<QStringList>("events");
    // Button codes are 1 left, 2 right, 4 middle; shift codes add 1 for Shift and 2 for Ctrl, so
    // Shift+Ctrl gives 3. Only the left button clicks.
    QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers() << quint8(Pressed)
                          << QStringList{"MouseDown 1 0 7 5", "MouseUp 1 0 7 5", "Click"};
    QTest::newRow("left, shift+ctrl")
        << Qt::LeftButton << (Qt::ShiftModifier | Qt::ControlModifier) << quint8(Pressed)
        << QStringList{"MouseDown 1 3 7 5", "MouseUp 1 3 7 5", "Click"};
    // The right button neither draws pressed nor clicks; the middle one draws pressed but still
    // raises no Click.
    QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers() << quint8(Released)
                           << QStringList{"MouseDown 2 0 7 5", "MouseUp 2 0 7 5"};
    QTest::newRow("middle") << Qt::MiddleButton << Qt::KeyboardModifiers() << quint8(Pressed)
                            << QStringList{"MouseDown 4 0 7 5", "MouseUp 4 0 7 5"};
}

void TestXPButton::mouseButtons()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(quint8, lookWhileDown);
    QFETCH(QStringList, events);

    Screen s;
    QVERIFY(s.ready());
    s.record(s.a);
    QTest::mousePress(s.a, button, modifiers, QPoint(7, 5));
    QCOMPARE(s.a->drawnState(), lookWhileDown);
    QTest::mouseRelease(s.a, button, modifiers, QPoint(7, 5));
    QCOMPARE(s.a->drawnState(), quint8(Released));
    QCOMPARE(s.log, events);
}

void TestXPButton::dragOutAndBackIn()
{
    Screen s;
    QVERIFY(s.ready());
    s.record(s.a);
    // The button is 60 x 24, so x = 100 and y = 40 are outside and 30,12 inside; the look follows
    // the pointer while the left button is held.
    QTest::mousePress(s.a, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(s.a, QPoint(100, 5));
    QCOMPARE(s.a->drawnState(), quint8(Released));
    QTest::mouseMove(s.a, QPoint(30, 12));
    QCOMPARE(s.a->drawnState(), quint8(Pressed));
    QTest::mouseMove(s.a, QPoint(30, 40));
    QCOMPARE(s.a->drawnState(), quint8(Released));
    // Let go outside: no click.
    QTest::mouseRelease(s.a, Qt::LeftButton, {}, QPoint(30, 40));
    // No move events are recorded, and letting go outside gives MouseUp without Click.
    QCOMPARE(s.log, QStringList({"MouseDown 1 0 5 5", "MouseUp 1 0 30 40"}));
}

void TestXPButton::doubleClickIsOneClick()
{
    Screen s;
    QVERIFY(s.ready());
    s.record(s.a);
    // Through the window, as real input comes: press, release, double click, release.
    QTest::mouseDClick(s.window.windowHandle(), Qt::LeftButton, {}, s.a->geometry().topLeft() + QPoint(6, 4));
    // The double click's second press is logged with the space bar's arguments, not the pointer's,
    // and it adds no second Click.
    QCOMPARE(s.log,
             QStringList(
                 {"MouseDown 1 0 6 4", "MouseUp 1 0 6 4", "Click", "MouseDown 1 1 1 1", "MouseUp 1 0 6 4"}));
    QCOMPARE(s.a->drawnState(), quint8(Released));
}

void TestXPButton::disabledButtonRaisesNothing()
{
    Screen s;
    QVERIFY(s.ready());
    s.record(s.a);
    s.a->setCaption(QStringLiteral("&Stampa"));
    s.a->setFocus();
    // Disabling takes the focus away, which the next line checks.
    s.a->setEnabled(false);
    QVERIFY(!s.a->hasFocus());

    QTest::mouseClick(s.a, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(s.a, Qt::Key_Space);
    // Alt plus the caption's underlined letter, sent to the window rather than to the button.
    QTest::keyClick(&s.window, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(s.log, QStringList());

    s.a->setEnabled(true);
    // Once enabled again, the access key raises Click alone, with no mouse or key events.
    QTest::keyClick(&s.window, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(s.log, QStringList({"Click"}));
}

void TestXPButton::accessKey()
{
    Screen s;
    QVERIFY(s.ready());
    s.record(s.a);
    s.a->setCaption(QStringLiteral("&Stampa"));
    s.b->setCaption(QStringLiteral("&Esci"));
    // The key is the letter after the ampersand, in lower case.
    QCOMPARE(s.a->accessKey(), QChar('s'));
    s.other->setFocus();

    QTest::keyClick(&s.window, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(s.log, QStringList({"Click"}));

    // After a right click the click path stays shut until a left press or space.
    s.log.clear();
    // The right click leaves Alt+S without effect; only the mouse pair is logged.
    QTest::mouseClick(s.a, Qt::RightButton, {}, QPoint(5, 5));
    QTest::keyClick(&s.window, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(s.log, QStringList({"MouseDown 2 0 5 5", "MouseUp 2 0 5 5"}));

    // A caption change moves the access key.
    s.log.clear();
    s.a->setCaption(QStringLiteral("S&alva"));
    // A left click opens the click path again; its own events are cleared before the keys are
    // tried.
    QTest::mouseClick(s.a, Qt::LeftButton, {}, QPoint(5, 5));
    s.log.clear();
    QTest::keyClick(&s.window, Qt::Key_S, Qt::AltModifier);
    QTest::keyClick(&s.window, Qt::Key_A, Qt::AltModifier);
    // Only Alt+A clicks now; Alt+S, the old key, raises nothing.
    QCOMPARE(s.log, QStringList({"Click"}));
}

void TestXPButton::arrowKeysMoveFocus()
{
    Screen s;
    QVERIFY(s.ready());
    s.record(s.a);
    s.a->setFocus();

    // Right moves focus from a to b; the focus change is waited for, hence QTRY.
    QTest::keyClick(s.a, Qt::Key_Right);
    QTRY_VERIFY(s.b->hasFocus());
    // Arrows raise KeyDown and KeyUp but no KeyPress; 39 is Right here.
    QCOMPARE(s.log, QStringList({"KeyDown 39 0", "KeyUp 39 0"}));

    // Button b is not recorded, so its Up key does not show in the log.
    QTest::keyClick(s.b, Qt::Key_Up);
    QTRY_VERIFY(s.a->hasFocus());
    QTest::keyClick(s.a, Qt::Key_Left);
    // Left from a reaches the line edit, which is before a in the tab order.
    QTRY_VERIFY(s.other->hasFocus());
    s.a->setFocus();
    QTest::keyClick(s.a, Qt::Key_Down, Qt::ShiftModifier);
    QTRY_VERIFY(s.b->hasFocus());
    // Shift itself is a key too.
    QCOMPARE(s.log,
             QStringList({"KeyDown 39 0", "KeyUp 39 0", "KeyDown 37 0", "KeyUp 37 0", "KeyDown 16 1",
                          "KeyDown 40 1", "KeyUp 40 1", "KeyUp 16 0"}));
}

void TestXPButton::receiverChangesArguments()
{
    Screen s;
    QVERIFY(s.ready());
    QStringList seen;
    // Slots run in connection order and share the referenced arguments, so this first slot's
    // writes are what the second one sees.
    connect(s.a, &XPButton::MouseDown, [](qint16 &button, qint16 &shift, float &x, float &y) {
        button = 9;
        shift = 8;
        x = 0.5f;
        y = -2;
    });
    connect(s.a, &XPButton::MouseDown, [&seen](qint16 &button, qint16 &shift, float &x, float &y) {
        seen << QStringLiteral("%1 %2 %3 %4").arg(button).arg(shift).arg(x).arg(y);
    });
    connect(s.a, &XPButton::KeyPress, [](qint16 &key) { key = 0; });
    connect(s.a, &XPButton::KeyPress, [&seen](qint16 &key) { seen << QString::number(key); });
    connect(s.a, &XPButton::KeyDown, [](qint16 &key, qint16 &shift) {
        key = 1;
        shift = 2;
    });
    connect(s.a, &XPButton::KeyDown,
            [&seen](qint16 &key, qint16 &shift) { seen << QStringLiteral("%1/%2").arg(key).arg(shift); });

    QTest::mouseClick(s.a, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(s.a, Qt::Key_A);
    // KeyDown comes before KeyPress, so "1/2" precedes "0"; MouseUp has no slot, so only MouseDown
    // adds a line.
    QCOMPARE(seen, QStringList({"9 8 0.5 -2", "1/2", "0"}));
}

// ---- properties and layout ---------------------------------------------

void TestXPButton::newButtonDefaults()
{
    XPButton b;
    // The default colours come from the application palette through systemPalette, not from fixed
    // values.
    const Palette system = systemPalette(QApplication::palette());
    QCOMPARE(b.property("ButtonType").toInt(), 2);
    QCOMPARE(b.property("Caption").toString(), QString());
    QCOMPARE(b.property("Enabled").toBool(), true);
    QCOMPARE(b.property("ColorScheme").toInt(), 1);
    QCOMPARE(b.property("ShowFocusRect").toBool(), true);
    QCOMPARE(b.property("BackColor").value<quint32>(), system[Face]);
    QCOMPARE(b.property("ForeColor").value<quint32>(), system[Text]);
    QCOMPARE(b.property("Font").value<QFont>(), QApplication::font());
    // StrongFocus: the button takes focus from both Tab and a click.
    QCOMPARE(b.focusPolicy(), Qt::StrongFocus);
}

void TestXPButton::assignmentsMarkChangedAndRepaint()
{
    Screen s;
    QVERIFY(s.ready());
    s.other->setFocus();
    QStringList changed;
    connect(s.a, &XPButton::propertyChanged, [&changed](const QString &name) { changed << name; });

    struct Assignment
    {
        const char *name;
        QVariant value;
        quint8 stateAfter;
    };
    // Scheme 2 and a caption first: else the two colours change nothing visible.
    const Assignment assignments[] = {
        {"ColorScheme", 2, Released},
        {"Caption", QStringLiteral("&Salva"), Released},
        {"BackColor", QVariant::fromValue<quint32>(0x00D8E9EC), Pressed},
        {"ForeColor", QVariant::fromValue<quint32>(0x00000080), Pressed},
        {"ShowFocusRect", false, Pressed},
        {"ButtonType", 3, Released},
        {"Font", QFont("DejaVu Serif", 13), Released},
        {"Enabled", false, Released},
    };
    // Each step paints the button pressed first, so stateAfter tells which assignments release the
    // drawn look and which keep it.
    for (const Assignment &a : assignments) {
        s.a->paint(Pressed, true);
        const QImage before = shot(s.a);
        QVERIFY(s.a->setProperty(a.name, a.value));
        QCOMPARE(s.a->property(a.name), a.value);
        QCOMPARE(changed.last(), QString::fromLatin1(a.name));
        // Colour and focus-rect changes keep the drawn look; the rest release it.
        QCOMPARE(s.a->drawnState(), a.stateAfter);
        // Button a has no focus, so hiding the focus rectangle changes no pixel.
        if (QByteArray(a.name) != "ShowFocusRect") // nothing visible without focus
            QVERIFY2(shot(s.a) != before, a.name);
    }
    // Eight assignments, eight names: each raises exactly one propertyChanged.
    QCOMPARE(changed.size(), 8);
    // The palette follows scheme 2 now.
    QCOMPARE(s.a->buttonPalette()[Light], 0x00F7FFFFu);
    QCOMPARE(s.a->buttonPalette()[Text], 0x00000080u);
}

void TestXPButton::typeChangeKeepsOutlineUntilResize()
{
    Screen s;
    QVERIFY(s.ready());
    s.a->resize(20, 10);
    // The default type 2 button covers its whole rectangle.
    QCOMPARE(s.a->mask(), QRegion(0, 0, 20, 10));
    s.a->setButtonType(3);
    QCOMPARE(s.a->mask(), QRegion(0, 0, 20, 10));
    // Drawn as type 3 already, but the corner is still there, in face colour.
    QCOMPARE(colourAt(shot(s.a), 0, 0), s.a->buttonPalette()[Face]);
    QCOMPARE(colourAt(shot(s.a), 1, 1), 0x007B4D10u);
    s.a->resize(21, 10);
    // Any resize, even by one pixel, rebuilds the mask from the current type.
    QCOMPARE(s.a->mask(), outlineRegion(3, 21, 10));
    QCOMPARE(colourAt(shot(s.a), 0, 0), Cut);
    QCOMPARE(colourAt(shot(s.a), 1, 1), 0x007B4D10u);
}

void TestXPButton::schemeOneFollowsApplicationPalette()
{
    // Saved so the application palette can be put back at the end for the later tests.
    const QPalette saved = QApplication::palette();
    Screen s;
    QVERIFY(s.ready());
    s.other->setFocus();
    XPButton *b = s.a;
    QPalette theme = saved;
    theme.setColor(QPalette::Button, QColor(0x10, 0x20, 0x30));
    theme.setColor(QPalette::Midlight, QColor(0x11, 0x21, 0x31));
    theme.setColor(QPalette::Light, QColor(0x12, 0x22, 0x32));
    theme.setColor(QPalette::Dark, QColor(0x13, 0x23, 0x33));
    theme.setColor(QPalette::Shadow, QColor(0x14, 0x24, 0x34));
    theme.setColor(QPalette::ButtonText, QColor(0x15, 0x25, 0x35));
    QApplication::setPalette(theme);
    // Each QColor turns into &H00BBGGRR: 0x10, 0x20, 0x30 gives 0x00302010; the entries follow the
    // order Button, Midlight, Light, Dark, Shadow, ButtonText.
    const Palette expected{0x00302010, 0x00312111, 0x00322212, 0x00332313, 0x00342414, 0x00352515};
    // The palette reaches the widgets through the event loop.
    QTRY_COMPARE(b->buttonPalette(), expected);
    // Type 2 released, not focused: face inside, dark shadow on the last column.
    const QImage img = shot(b);
    // Type 2 released and unfocused: face colour inside, the Shadow colour on the last column.
    QCOMPARE(colourAt(img, 10, 6), 0x00302010u);
    QCOMPARE(colourAt(img, b->width() - 1, 6), 0x00342414u);
    QApplication::setPalette(saved);
}

void TestXPButton::layoutThroughTheWidget()
{
    Screen s;
    QVERIFY(s.ready());
    s.a->setButtonType(3);
    s.a->setCaption(QStringLiteral("&Chiudi"));
    s.a->setColorScheme(2);
    s.a->setBackColor(0x00D8E9EC);
    s.a->setForeColor(0x00400000);
    s.a->setShowFocusRect(false);
    s.a->setFont(QFont("DejaVu Sans", 10, QFont::Bold));
    s.a->setEnabled(false);
    // Growing by one pixel rebuilds the type 3 outline.
    s.a->resize(s.a->width() + 1, s.a->height()); // outline of type 3

    PropertyBag bag;
    // The bag already holds these two keys; writeProperties adds the layout keys after them, in
    // layoutKeys() order.
    bag.write("_extentx", 1588);
    bag.write("_extenty", 635);
    s.a->writeProperties(bag);
    QStringList keys{"_extentx", "_extenty"};
    keys << layoutKeys();
    QCOMPARE(bag.keys(), keys);

    // A round trip through text, so button b reads what a saved layout would hold.
    const auto text = PropertyBag::fromText(bag.toText());
    QVERIFY(text.has_value());
    QStringList changed;
    connect(s.b, &XPButton::propertyChanged, [&changed](const QString &name) { changed << name; });
    // Drawn pressed first, to show that reading releases the drawn look.
    s.b->paint(Pressed, true);
    s.b->readProperties(*text);

    for (const char *p : {"ButtonType", "Caption", "ColorScheme", "BackColor", "ForeColor", "ShowFocusRect",
                          "Font", "Enabled"})
        QCOMPARE(s.b->property(p), s.a->property(p));
    QVERIFY(!s.b->isEnabled()); // passed on to the window
    // The access key follows the loaded caption "&Chiudi".
    QCOMPARE(s.b->accessKey(), QChar('c'));
    QCOMPARE(s.b->drawnState(), quint8(Released));
    QVERIFY(changed.isEmpty()); // loading is not a change
    // Same size, same properties, outline rebuilt: same pixels.
    s.b->resize(s.a->size());
    QCOMPARE(shot(s.b), shot(s.a));
}

// QTEST_MAIN builds the QApplication the widget tests need and runs every private slot in
// declaration order.
QTEST_MAIN(TestXPButton)
#include "tst_xpbutton.moc"
