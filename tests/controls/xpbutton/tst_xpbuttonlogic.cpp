// The button's window-free logic: colours, palette, access key, outline,
// the paint-skip rule and the saved layout.

#include "XPButtonLogic.h"
#include "XPLayout.h"

#include <QtTest>

using namespace gestione;
using namespace gestione::xpbutton;

namespace {

// Stands in for the widget: remembers what the logic asked of it.
struct RecordingHost : Host
{
    // Six distinct values, so a row that expects the desktop palette can only pass if these exact
    // entries come back unchanged.
    Palette system{0x00111111, 0x00222222, 0x00333333, 0x00444444, 0x00555555, 0x00666666};
    // Every Look passed to drawLook, in order; the tests count draws and read the last state and
    // caption from here.
    QList<Look> drawn;
    // Raised events as text in call order, so a test can compare the whole sequence, e.g.
    // "MouseDown 1 1" before "KeyDown 32".
    QStringList events;
    // Property names passed to markChanged, copied into QStrings.
    QStringList changed;

    Palette systemColours() const override { return system; }
    void drawLook(const Look &look) override { drawn.append(look); }
    // The region is discarded here; the outline is checked by calling outlineRegion directly.
    void applyOutline(const QRegion &) override { }
    void sendTab(bool forward) override { events << (forward ? "Tab" : "ShiftTab"); }
    void markChanged(const char *p) override { changed << QString::fromLatin1(p); }
    void raiseClick() override { events << "Click"; }
    // Records the button and shift values only; the two coordinates are ignored.
    void raiseMouseDown(qint16 &b, qint16 &s, float &, float &) override
    {
        events << QStringLiteral("MouseDown %1 %2").arg(b).arg(s);
    }
    void raiseMouseUp(qint16 &b, qint16 &s, float &, float &) override
    {
        events << QStringLiteral("MouseUp %1 %2").arg(b).arg(s);
    }
    void raiseKeyPress(qint16 &k) override { events << QStringLiteral("KeyPress %1").arg(k); }
    void raiseKeyDown(qint16 &k, qint16 &) override { events << QStringLiteral("KeyDown %1").arg(k); }
    void raiseKeyUp(qint16 &k, qint16 &) override { events << QStringLiteral("KeyUp %1").arg(k); }
};

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows that QFETCH reads in the
// slot of the same name.
class TestXPButtonLogic : public QObject
{
    Q_OBJECT

private slots:
    void colourOffset_data();
    void colourOffset();
    void paletteBySchemes_data();
    void paletteBySchemes();
    void systemPaletteRoles();
    void accessKey_data();
    void accessKey();
    void outlinePixels_data();
    void outlinePixels();
    void paintSkipRule();
    void heightZeroNeverPaints();
    void dragOutAndBackIn();
    void clickPathNeedsLeftButtonAndEnabled();
    void layoutRoundTrip();
    void layoutDefaultsForMissingKeys();
    void layoutKeepsHostKeys();
    void bagTextForm();
    void bagTextErrors_data();
    void bagTextErrors();
};

void TestXPButtonLogic::colourOffset_data()
{
    QTest::addColumn<quint32>("colour");
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint32>("expected");
    // Each of the three low bytes is shifted on its own: 0x10+16=0x20, 0x20+16=0x30, 0x30+16=0x40.
    QTest::newRow("channels apart") << 0x00102030u << 16 << 0x00203040u;
    // 0xD8+31=0xF7, while 0xE9+31=0x108 and 0xEC+31=0x10B are held at 0xFF.
    QTest::newRow("clamp high") << 0x00D8E9ECu << 31 << 0x00F7FFFFu;
    // 0xD8-192=0x18, 0xE9-192=0x29, 0xEC-192=0x2C.
    QTest::newRow("clamp low") << 0x00D8E9ECu << -192 << 0x0018292Cu;
    // The top byte is cleared even when the offset is zero.
    QTest::newRow("top byte dropped") << 0x8000000Fu << 0 << 0x0000000Fu;
    // 0x40-255 is negative in every channel, so each one stops at zero.
    QTest::newRow("all to zero") << 0x00404040u << -255 << 0x00000000u;
}

void TestXPButtonLogic::colourOffset()
{
    QFETCH(quint32, colour);
    QFETCH(int, offset);
    QFETCH(quint32, expected);
    QCOMPARE(offsetColour(colour, offset), expected);
}

void TestXPButtonLogic::paletteBySchemes_data()
{
    const Palette system{0x00111111, 0x00222222, 0x00333333, 0x00444444, 0x00555555, 0x00666666};
    QTest::addColumn<int>("scheme");
    QTest::addColumn<quint32>("back");
    QTest::addColumn<quint32>("fore");
    QTest::addColumn<QList<quint32>>("expected");
    // Scheme 2 derives five entries from the back colour: itself, +31 (0xF7FFFF), plain white, -64
    // (0xD8-64=0x98, giving 0x98A9AC), -192 (0x18292C), and takes the fore colour as the sixth.
    QTest::newRow("2 from BackColor")
        << 2 << 0x00D8E9ECu << 0x00123456u
        << QList<quint32>{0x00D8E9EC, 0x00F7FFFF, 0x00FFFFFF, 0x0098A9AC, 0x0018292C, 0x00123456};
    // Scheme 3 ignores both the back and fore colours; even the last entry is 0 although fore is
    // 0x123456.
    QTest::newRow("3 fixed grey") << 3 << 0x00D8E9ECu << 0x00123456u
                                  << QList<quint32>{0x00C0C0C0, 0x00DFDFDF, 0x00FFFFFF,
                                                    0x00808080, 0x00000000, 0x00000000};
    // Palette is turned into a QList so the rows can hold it in a single column.
    const QList<quint32> sys(system.begin(), system.end());
    // Schemes 1, 0 and 7 all return the system palette unchanged.
    QTest::newRow("1 desktop") << 1 << 0x00D8E9ECu << 0x00123456u << sys;
    QTest::newRow("0 desktop") << 0 << 0x00D8E9ECu << 0x00123456u << sys;
    QTest::newRow("7 desktop") << 7 << 0x00D8E9ECu << 0x00123456u << sys;
}

void TestXPButtonLogic::paletteBySchemes()
{
    QFETCH(int, scheme);
    QFETCH(quint32, back);
    QFETCH(quint32, fore);
    QFETCH(QList<quint32>, expected);
    // Must equal the palette built in paletteBySchemes_data, because the desktop rows expect
    // exactly those values.
    const Palette system{0x00111111, 0x00222222, 0x00333333, 0x00444444, 0x00555555, 0x00666666};
    const Palette p = buildPalette(scheme, back, fore, system);
    QCOMPARE(QList<quint32>(p.begin(), p.end()), expected);
}

void TestXPButtonLogic::systemPaletteRoles()
{
    // The six roles are read in the order Button, Midlight, Light, Dark, Shadow, ButtonText.
    QPalette qt;
    qt.setColor(QPalette::Active, QPalette::Button, QColor(0x01, 0x02, 0x03));
    qt.setColor(QPalette::Active, QPalette::Midlight, QColor(0x11, 0x12, 0x13));
    qt.setColor(QPalette::Active, QPalette::Light, QColor(0x21, 0x22, 0x23));
    qt.setColor(QPalette::Active, QPalette::Dark, QColor(0x31, 0x32, 0x33));
    qt.setColor(QPalette::Active, QPalette::Shadow, QColor(0x41, 0x42, 0x43));
    qt.setColor(QPalette::Active, QPalette::ButtonText, QColor(0x51, 0x52, 0x53));
    // A disabled button must not switch to the Disabled group's colours.
    qt.setColor(QPalette::Disabled, QPalette::Button, QColor(0xEE, 0xEE, 0xEE));
    // The expected values put red in the lowest byte: QColor(0x01, 0x02, 0x03) becomes 0x00030201.
    const Palette p = systemPalette(qt);
    const Palette expected{0x00030201, 0x00131211, 0x00232221, 0x00333231, 0x00434241, 0x00535251};
    QCOMPARE(p, expected);
}

void TestXPButtonLogic::accessKey_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("key");
    // The character after a lone ampersand is the key, lower-cased.
    QTest::newRow("&Stampa") << "&Stampa"
                             << "s";
    QTest::newRow("inner, upper-case") << "Chiu&Di"
                                       << "d";
    // A doubled ampersand is a literal ampersand and marks nothing.
    QTest::newRow("A&&B escaped") << "A&&B"
                                  << "";
    QTest::newRow("one character") << "&"
                                   << "";
    QTest::newRow("one letter") << "A"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("ampersand last") << "Stampa&"
                                    << "";
    QTest::newRow("no ampersand") << "Stampa"
                                  << "";
    // "&&" is taken as one escape first, so the third ampersand marks B.
    QTest::newRow("escaped then marker") << "A&&&B"
                                         << "b";
    QTest::newRow("escaped then marker later") << "A&&B &Esci"
                                               << "e";
    // A marker with nothing after it yields no key, even after an escape.
    QTest::newRow("escaped then marker at end") << "A&&B&"
                                                << "";
    QTest::newRow("two escapes") << "A&&B&&C"
                                 << "";
    // Only the first marker counts.
    QTest::newRow("second marker ignored") << "&A&B"
                                           << "a";
    // Lower-casing applies to non-ASCII letters too: È gives è.
    QTest::newRow("accented") << "&Èsci"
                              << "è";
}

void TestXPButtonLogic::accessKey()
{
    QFETCH(QString, caption);
    QFETCH(QString, key);
    const QChar k = accessKeyFor(caption);
    // A null QChar means no key; it is compared as an empty string, matching the "" rows.
    QCOMPARE(k.isNull() ? QString() : QString(k), key);
}

void TestXPButtonLogic::outlinePixels_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QList<QPoint>>("removed");
    // On a 6x5 button the corners are x 0 or 5 and y 0 or 4.
    const QList<QPoint> four{{0, 0}, {0, 4}, {5, 0}, {5, 4}};
    // Each corner loses three pixels: two along the top or bottom edge and one on the side next to
    // it.
    const QList<QPoint> twelve{{0, 0}, {1, 0}, {4, 0}, {5, 0}, {0, 4}, {1, 4},
                               {4, 4}, {5, 4}, {0, 1}, {5, 1}, {0, 3}, {5, 3}};
    QTest::newRow("1") << 1 << 6 << 5 << four;
    QTest::newRow("2") << 2 << 6 << 5 << QList<QPoint>{};
    QTest::newRow("3") << 3 << 6 << 5 << twelve;
    QTest::newRow("4") << 4 << 6 << 5 << twelve;
    // Type 5 cuts only the bottom-left and top-right corners.
    QTest::newRow("5") << 5 << 6 << 5 << QList<QPoint>{{0, 4}, {5, 0}};
    QTest::newRow("6") << 6 << 6 << 5 << QList<QPoint>{};
    QTest::newRow("7") << 7 << 6 << 5 << QList<QPoint>{};
    QTest::newRow("other") << 9 << 6 << 5 << QList<QPoint>{};
    // Corners overlap on a 3x3 button and fall outside a 1x1 one.
    QTest::newRow("3 tiny") << 3 << 3 << 3
                            << QList<QPoint>{{0, 0}, {1, 0}, {2, 0}, {0, 2}, {1, 2}, {2, 2}, {0, 1}, {2, 1}};
    // A single pixel is all four corners at once, so type 1 cuts it.
    QTest::newRow("1 one pixel") << 1 << 1 << 1 << QList<QPoint>{{0, 0}};
}

void TestXPButtonLogic::outlinePixels()
{
    QFETCH(int, type);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QList<QPoint>, removed);
    const QRegion region = outlineRegion(type, w, h);
    // The region must not reach outside the button; an empty region passes this check on its own.
    QVERIFY(QRegion(0, 0, w, h).contains(region.boundingRect()) || region.isEmpty());
    // Every pixel is checked both ways: pixels listed in removed must be missing and all others
    // present.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool cut = removed.contains(QPoint(x, y));
            if (region.contains(QPoint(x, y)) == cut)
                QFAIL(qPrintable(
                    QStringLiteral("pixel %1,%2 should be %3").arg(x).arg(y).arg(cut ? "cut" : "kept")));
        }
    }
}

void TestXPButtonLogic::paintSkipRule()
{
    RecordingHost host;
    Logic logic(host);
    // Resizing draws once, so the count is cleared before the skip rule is tested.
    logic.resize(40, 20);
    QCOMPARE(host.drawn.size(), 1); // resize paints released, forced
    host.drawn.clear();

    // paint returns true only when it drew; repeating the same state unforced is skipped and
    // returns false.
    QVERIFY(logic.paint(Pressed, false));
    QVERIFY(!logic.paint(Pressed, false));
    QCOMPARE(host.drawn.size(), 1);
    // drawnState reports the last state that was drawn.
    QCOMPARE(logic.drawnState(), quint8(Pressed));

    // Forced paints always go through; a changed caption lets an unforced one through.
    QVERIFY(logic.paint(Pressed, true));
    logic.setCaption("&Esci"); // paints released, forced
    QVERIFY(!logic.paint(Released, false));
    // Draws after the clear: the first Pressed, the forced Pressed and the caption change make
    // three; both unforced repeats were skipped.
    QCOMPARE(host.drawn.size(), 3);
    QCOMPARE(host.drawn.last().caption, QString("&Esci"));
    QCOMPARE(host.drawn.last().state, quint8(Released));
}

void TestXPButtonLogic::heightZeroNeverPaints()
{
    RecordingHost host;
    Logic logic(host);
    // With zero height no path draws: not the caption, type or focus changes, a forced paint or a
    // left press.
    logic.resize(40, 0);
    logic.setCaption("Stampa");
    logic.setButtonType(3);
    logic.focusGained();
    QVERIFY(!logic.paint(Pressed, true));
    logic.mousePress(LeftButton, 0, 1, 0);
    QVERIFY(host.drawn.isEmpty());
    // Nothing was drawn, so nothing was recorded either.
    QCOMPARE(logic.drawnState(), quint8(Released));
}

void TestXPButtonLogic::dragOutAndBackIn()
{
    RecordingHost host;
    Logic logic(host);
    logic.resize(40, 20);
    // A left press inside draws the pressed look, giving the starting state for the steps below.
    logic.mousePress(LeftButton, 0, 5, 5);
    QCOMPARE(logic.drawnState(), quint8(Pressed));
    host.drawn.clear();

    struct Step
    {
        qint16 held;
        float x, y;
        quint8 state;
        int draws;
    };
    // The button is 40x20 and its bounds are inclusive: (40,20) and (0,0) are inside, while x 41
    // and y -1 are outside.
    const Step steps[] = {
        {LeftButton, 10, 10, Pressed, 0},  // still inside: skipped
        {LeftButton, 40, 20, Pressed, 0},  // the far edge counts as inside
        {LeftButton, 41, 10, Released, 1}, // out
        {LeftButton, 50, 10, Released, 1}, // still out: skipped
        {LeftButton, 10, -1, Released, 1},
        {LeftButton, 0, 0, Pressed, 2},                 // back in
        {RightButton | LeftButton, 99, 99, Pressed, 2}, // other buttons held: ignored
        {MiddleButton, 99, 99, Pressed, 2},
        {0, 10, 10, Pressed, 2},  // no button, inside: nothing
        {0, 99, 10, Released, 3}, // no button, outside: released
    };
    // draws is the running total since the clear, so each step also proves whether that move drew.
    for (const Step &s : steps) {
        logic.mouseMove(s.held, s.x, s.y);
        QCOMPARE(logic.drawnState(), s.state);
        QCOMPARE(host.drawn.size(), s.draws);
    }
    // Moving in and out never raises Click.
    QVERIFY(host.events.filter("Click").isEmpty());
}

void TestXPButtonLogic::clickPathNeedsLeftButtonAndEnabled()
{
    RecordingHost host;
    Logic logic(host);
    logic.resize(40, 20);

    // A right press and release raise MouseDown and MouseUp with button 2, and no Click follows,
    // not even from clickPath.
    logic.mousePress(RightButton, 0, 1, 1);
    logic.mouseRelease(RightButton, 0, 1, 1);
    logic.clickPath(); // e.g. the access key right after a right click
    QCOMPARE(host.events, QStringList({"MouseDown 2 0", "MouseUp 2 0"}));

    // Space resets the last button to left, so it clicks.
    host.events.clear();
    // Space raises MouseDown before KeyDown, then MouseUp and Click before KeyUp.
    logic.keyDown(VkSpace, 0);
    logic.keyUp(VkSpace, 0);
    QCOMPARE(host.events, QStringList({"MouseDown 1 1", "KeyDown 32", "MouseUp 1 1", "Click", "KeyUp 32"}));

    // A right click while space is held does not stop the space click.
    host.events.clear();
    logic.keyDown(VkSpace, 0);
    logic.mousePress(RightButton, 0, 1, 1);
    logic.mouseRelease(RightButton, 0, 1, 1);
    logic.keyUp(VkSpace, 0);
    QVERIFY(host.events.contains("Click"));

    host.events.clear();
    // When disabled, space still raises the mouse and key events, but neither it nor clickPath
    // raises Click.
    logic.setEnabled(false);
    logic.keyDown(VkSpace, 0);
    logic.keyUp(VkSpace, 0);
    logic.clickPath();
    QCOMPARE(host.events, QStringList({"MouseDown 1 1", "KeyDown 32", "MouseUp 1 1", "KeyUp 32"}));
}

void TestXPButtonLogic::layoutRoundTrip()
{
    Layout original;
    // The caption holds a tab, quotes, an ampersand, a newline and a backslash, so text escaping
    // has to round-trip every one of them.
    original.settings = {3, "Tab\tand \"quotes\" &Salva\nline\\", false, 2, false, 0x00D8E9EC, 0x80000012};
    original.font = QFont("DejaVu Sans", 11, QFont::Bold, true);

    PropertyBag bag;
    writeLayout(bag, original);
    // Keys come out exactly in layoutKeys order.
    QCOMPARE(bag.keys(), layoutKeys());

    const auto reread = PropertyBag::fromText(bag.toText());
    QVERIFY(reread.has_value());
    QCOMPARE(reread->keys(), layoutKeys());
    QCOMPARE(*reread, bag);

    // The defaults passed in differ from the written values, so equality shows that the stored
    // values were read back.
    const Layout back = readLayout(*reread, QFont("DejaVu Serif", 7), 0x1, 0x2);
    QVERIFY(back == original);

    // Written again: same text, same order.
    PropertyBag again;
    writeLayout(again, back);
    // Writing the read-back layout gives byte-identical text.
    QCOMPARE(again.toText(), bag.toText());
}

void TestXPButtonLogic::layoutDefaultsForMissingKeys()
{
    const QFont own("DejaVu Serif", 7);
    // BTYPE holds quoted text, which cannot be read as a number; every key other than TX and BTYPE
    // is missing.
    const auto bag = PropertyBag::fromText("TX=\"Chiudi\"\nBTYPE=\"tre\"\n");
    QVERIFY(bag.has_value());
    const Layout l = readLayout(*bag, own, 0x00ECE9D8, 0x00000001);
    // Missing keys take defaults: enabled, scheme 1 and focus rectangle on; font and colours come
    // from the arguments.
    QCOMPARE(l.settings.buttonType, 2); // unreadable value: default
    QCOMPARE(l.settings.caption, QString("Chiudi"));
    QCOMPARE(l.settings.enabled, true);
    QCOMPARE(l.font, own);
    QCOMPARE(l.settings.colorScheme, 1);
    QCOMPARE(l.settings.showFocusRect, true);
    QCOMPARE(l.settings.backColor, 0x00ECE9D8u);
    QCOMPARE(l.settings.foreColor, 0x00000001u);

    // Older layouts stored True as -1 and colours as signed numbers.
    const auto old = PropertyBag::fromText("ENAB=-1\nFOCUSR=0\nBCOL=-2147483633\n");
    QVERIFY(old.has_value());
    const Layout o = readLayout(*old, own, 0, 0);
    QCOMPARE(o.settings.enabled, true);
    QCOMPARE(o.settings.showFocusRect, false);
    QCOMPARE(o.settings.backColor, 0x8000000Fu);
}

void TestXPButtonLogic::layoutKeepsHostKeys()
{
    // Keys outside the layout stay first, with their case kept, while FCOL and BTYPE end up in
    // layoutKeys order after them.
    auto bag = PropertyBag::fromText("_extentx=2990\n_extenty=661\nFCOL=&H00000000\nBTYPE=3\n");
    QVERIFY(bag.has_value());
    writeLayout(*bag, readLayout(*bag, QFont(), 0, 0));
    QStringList expected{"_extentx", "_extenty"};
    expected << layoutKeys();
    QCOMPARE(bag->keys(), expected);
    // Lookup ignores case: "_EXTENTX" finds "_extentx".
    QCOMPARE(bag->read("_EXTENTX").toInt(), 2990);
    QCOMPARE(bag->read("BTYPE").toInt(), 3);
}

void TestXPButtonLogic::bagTextForm()
{
    PropertyBag bag;
    bag.write("BTYPE", 3);
    bag.write("TX", QString("&Stampa"));
    bag.write("ENAB", true);
    bag.write("BCOL", QVariant::fromValue<quint32>(0x00D8E9EC));
    // Integers are written bare, text in quotes, booleans as true/false and quint32 as &H with
    // eight upper-case hex digits, one key per line.
    QCOMPARE(bag.toText(), QString("BTYPE=3\nTX=\"&Stampa\"\nENAB=true\nBCOL=&H00D8E9EC\n"));

    // Hand-edited: spaces, comments, blank lines, lower-case hex.
    const auto edited
        = PropertyBag::fromText("# pulsante\n\n  BTYPE = 3 \nTX= \"&Stampa\"\nENAB=TRUE\nBCOL=&h00d8e9ec\n");
    QVERIFY(edited.has_value());
    QCOMPARE(*edited, bag);
}

void TestXPButtonLogic::bagTextErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    // Errors name the 1-based line that failed, in the form "riga N:".
    QTest::newRow("no equals") << "BTYPE=2\nTX" << 2;
    QTest::newRow("bad key") << "1X=2" << 1;
    // Keys clash regardless of case: tx repeats TX.
    QTest::newRow("repeated key") << "TX=\"a\"\ntx=\"b\"" << 2;
    QTest::newRow("unquoted text") << "TX=Stampa" << 1;
    QTest::newRow("open quote") << "TX=\"Stampa" << 1;
    QTest::newRow("bare quote inside") << "TX=\"a\"b\"" << 1;
    QTest::newRow("bad escape") << "TX=\"a\\qb\"" << 1;
    // Nine hex digits do not fit in 32 bits.
    QTest::newRow("hex too long") << "BCOL=&H100000000" << 1;
    // Eleven digits are beyond the 32-bit range.
    QTest::newRow("int too large") << "BTYPE=99999999999" << 1;
}

void TestXPButtonLogic::bagTextErrors()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QString error;
    // A failed parse returns no value and fills the error string.
    QVERIFY(!PropertyBag::fromText(text, &error).has_value());
    QVERIFY2(error.startsWith(QStringLiteral("riga %1:").arg(line)), qPrintable(error));
}

// The .moc include is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestXPButtonLogic)
#include "tst_xpbuttonlogic.moc"
