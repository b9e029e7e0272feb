/*
 * Keeps the button's state apart from any window and turns property changes and translated input
 * into paint requests and events on a Host. The free functions at the top map Qt keys, modifiers
 * and mouse buttons to the codes the events carry, find the caption's access key and build the
 * cut-corner outline. Logic holds the properties, a palette rebuilt from them and the state and
 * caption last drawn. Each property setter stores its value, repaints with force and reports the
 * property through markChanged, while load takes a whole saved layout without marking anything.
 * The Host must already answer systemColours() when Logic is constructed, and a size must be set
 * before anything draws, because a zero height skips every paint.
 */
#include "XPButtonLogic.h"

namespace gestione::xpbutton {

// For example, "&Stampa" gives 's'. "A&&B &C" skips the doubled marker at index 1, finds the next
// '&' at index 5 and gives 'c'. "&&a&&b&c" gives null, because the second marker is doubled too
// and the search stops there.
QChar accessKeyFor(const QString &caption)
{
    const qsizetype n = caption.size();
    if (n < 2)
        return {};
    const qsizetype first = caption.indexOf(QLatin1Char('&'));
    // A '&' in the last position has no character after it to become the key.
    if (first < 0 || first == n - 1)
        return {};
    if (caption.at(first + 1) != QLatin1Char('&'))
        return caption.at(first + 1).toLower();
    // "&&" is a literal ampersand: try the next marker once, no further.
    const qsizetype next = caption.indexOf(QLatin1Char('&'), first + 2);
    if (next < 0 || next == n - 1)
        return {};
    if (caption.at(next + 1) != QLatin1Char('&'))
        return caption.at(next + 1).toLower();
    return {};
}

// Type 1 cuts the four corner pixels. Types 3 and 4 cut each corner pixel and its two neighbours
// along the edges, twelve in all. Type 5 cuts only the bottom-left and top-right corners. Any
// other type cuts nothing.
QList<QPoint> removedPixels(int buttonType, int width, int height)
{
    const int r = width - 1, b = height - 1;
    QList<QPoint> candidates;
    switch (buttonType) {
    case 1:
        candidates = {{0, 0}, {0, b}, {r, 0}, {r, b}};
        break;
    case 3:
    case 4:
        candidates = {{0, 0},     {1, 0}, {r - 1, 0}, {r, 0}, {0, b},     {1, b},
                      {r - 1, b}, {r, b}, {0, 1},     {r, 1}, {0, b - 1}, {r, b - 1}};
        break;
    case 5:
        candidates = {{0, b}, {r, 0}};
        break;
    default:
        break;
    }
    // Tiny buttons make corners coincide or fall outside.
    QList<QPoint> pixels;
    // On a 1x1 type 1 button all four candidates are (0, 0) and are kept once. On a 1-wide type 3
    // button, r - 1 is -1, so those points are dropped.
    for (const QPoint &p : candidates) {
        if (p.x() >= 0 && p.x() < width && p.y() >= 0 && p.y() < height && !pixels.contains(p))
            pixels.append(p);
    }
    return pixels;
}

// A non-positive size gives an empty region. Otherwise the full rectangle has each removed pixel
// subtracted, so a 1x1 type 1 button ends up with an empty outline.
QRegion outlineRegion(int buttonType, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    QRegion region(0, 0, width, height);
    for (const QPoint &p : removedPixels(buttonType, width, height))
        region -= QRegion(p.x(), p.y(), 1, 1);
    return region;
}

qint16 keyCodeFromQt(int qtKey)
{
    // Letters and digits pass through unchanged, since Qt's values for these keys are their ASCII
    // codes (Key_A is 65).
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qint16(qtKey);
    // Qt's F-keys are contiguous, so the offset from F1 carries over: Key_F3 gives 112 + 2 = 114.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return qint16(112 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    // Shift+Tab is reported as plain Tab. The shift state travels separately through shiftFromQt.
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Pause:
        return 19;
    case Qt::Key_CapsLock:
        return 20;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return VkSpace;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return VkLeft;
    case Qt::Key_Up:
        return VkUp;
    case Qt::Key_Right:
        return VkRight;
    case Qt::Key_Down:
        return VkDown;
    case Qt::Key_Print:
        return 44;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_Menu:
        return 93;
    case Qt::Key_NumLock:
        return 144;
    case Qt::Key_ScrollLock:
        return 145;
    default:
        return 0;
    }
}

// Only Shift, Ctrl and Alt are looked at. Ctrl+Shift, for example, gives 1 | 2 = 3.
qint16 shiftFromQt(Qt::KeyboardModifiers modifiers)
{
    qint16 shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= ShiftMask;
    if (modifiers & Qt::ControlModifier)
        shift |= CtrlMask;
    if (modifiers & Qt::AltModifier)
        shift |= AltMask;
    return shift;
}

// A single button for a press or a release. Any button other than left, right or middle gives 0.
qint16 mouseButtonFromQt(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return LeftButton;
    case Qt::RightButton:
        return RightButton;
    case Qt::MiddleButton:
        return MiddleButton;
    default:
        return 0;
    }
}

// The set of buttons held during a move. Left plus middle, for example, gives 1 | 4 = 5.
qint16 mouseButtonsFromQt(Qt::MouseButtons buttons)
{
    qint16 held = 0;
    if (buttons & Qt::LeftButton)
        held |= LeftButton;
    if (buttons & Qt::RightButton)
        held |= RightButton;
    if (buttons & Qt::MiddleButton)
        held |= MiddleButton;
    return held;
}

Logic::Logic(Host &host)
    : m_host(host)
{
    // A new button takes the desktop's face and text colours as values: a
    // saved layout then holds plain &H00BBGGRR numbers, never references.
    const Palette system = m_host.systemColours();
    m_backColor = system[Face];
    m_foreColor = system[Text];
    // The palette is built right away, so a look drawn before any setter runs still has colours.
    rebuildPalette();
}

void Logic::rebuildPalette()
{
    // The palette depends on the scheme, both colours and the current system colours, so a change
    // to any of them needs this call again.
    m_palette = buildPalette(m_colorScheme, m_backColor, m_foreColor, m_host.systemColours());
}

void Logic::setBackColor(Colour c)
{
    m_backColor = c;
    rebuildPalette();
    // Repaints in the state last drawn, so a colour change made while the button is pressed keeps
    // the pressed look. Type, caption, enabled and scheme changes redraw the released look
    // instead.
    paint(m_drawnState, true);
    m_host.markChanged("BackColor");
}

void Logic::setForeColor(Colour c)
{
    m_foreColor = c;
    rebuildPalette();
    paint(m_drawnState, true);
    m_host.markChanged("ForeColor");
}

void Logic::setButtonType(int type)
{
    // The outline stays as it is until the next resize.
    m_buttonType = type;
    paint(Released, true);
    m_host.markChanged("ButtonType");
}

void Logic::setCaption(const QString &caption)
{
    m_caption = caption;
    // The access key is recomputed whenever the caption changes, so the two always match.
    m_accessKey = accessKeyFor(caption);
    paint(Released, true);
    m_host.markChanged("Caption");
}

void Logic::setEnabled(bool enabled)
{
    m_enabled = enabled;
    paint(Released, true);
    m_host.markChanged("Enabled");
}

void Logic::fontChanged()
{
    paint(Released, true);
    m_host.markChanged("Font");
}

void Logic::setColorScheme(int scheme)
{
    m_colorScheme = scheme;
    rebuildPalette();
    paint(Released, true);
    m_host.markChanged("ColorScheme");
}

void Logic::setShowFocusRect(bool show)
{
    m_showFocusRect = show;
    paint(m_drawnState, true);
    m_host.markChanged("ShowFocusRect");
}

Settings Logic::settings() const
{
    // The braced list follows Settings' member order. Reordering either side would silently swap
    // values.
    return {m_buttonType, m_caption, m_enabled, m_colorScheme, m_showFocusRect, m_backColor, m_foreColor};
}

void Logic::load(const Settings &s)
{
    m_buttonType = s.buttonType;
    m_caption = s.caption;
    m_enabled = s.enabled;
    m_colorScheme = s.colorScheme;
    m_showFocusRect = s.showFocusRect;
    m_backColor = s.backColor;
    m_foreColor = s.foreColor;
    // The palette must be rebuilt before the paint, because look() copies m_palette into the
    // snapshot.
    rebuildPalette();
    m_accessKey = accessKeyFor(m_caption);
    paint(Released, true);
}

void Logic::ambientChanged()
{
    // Scheme 1 follows the desktop, so its colours are read again.
    rebuildPalette();
    paint(m_drawnState, true);
}

void Logic::mousePress(qint16 button, qint16 shift, float x, float y)
{
    // The button is recorded even for a right press, so a Click after a right press is refused by
    // clickPath.
    m_lastMouseButton = button;
    // A right press never shows the pressed look, but MouseDown is still raised.
    if (button != RightButton)
        paint(Pressed, false);
    m_host.raiseMouseDown(button, shift, x, y);
}

void Logic::mouseRelease(qint16 button, qint16 shift, float x, float y)
{
    if (button != RightButton)
        paint(Released, false);
    m_host.raiseMouseUp(button, shift, x, y);
}

void Logic::mouseMove(qint16 buttonsHeld, float x, float y)
{
    // Moves with the right or middle button held, alone or combined, change nothing. With no
    // button held, only leaving the button has an effect.
    if (buttonsHeld != 0 && buttonsHeld != LeftButton)
        return;
    // The bounds include m_width and m_height themselves.
    const bool inside = x >= 0 && x <= m_width && y >= 0 && y <= m_height;
    // Dragging out with the left button held shows the released look, and dragging back in shows
    // the pressed look again. The paint skip rule keeps repeated moves from redrawing.
    if (!inside)
        paint(Released, false);
    else if (buttonsHeld == LeftButton)
        paint(Pressed, false);
}

void Logic::clickPath()
{
    // Only a left press on an enabled button leads to Click. The forced released paint is drawn
    // before the Click event is raised.
    if (m_lastMouseButton != LeftButton || !m_enabled)
        return;
    paint(Released, true);
    m_host.raiseClick();
}

void Logic::doubleClick()
{
    // The second press of a double click arrives as a double click only:
    // show the pressed look again as a press would.
    if (m_lastMouseButton == LeftButton)
        mousePress(LeftButton, 1, 1, 1);
}

void Logic::keyDown(qint16 keyCode, qint16 shift)
{
    // Space acts as a left press, and the arrow keys move focus as Tab or Shift+Tab would. KeyDown
    // is raised for every key, these ones included.
    switch (keyCode) {
    case VkSpace:
        mousePress(LeftButton, 1, 1, 1);
        break;
    case VkRight:
    case VkDown:
        m_host.sendTab(true);
        break;
    case VkLeft:
    case VkUp:
        m_host.sendTab(false);
        break;
    default:
        break;
    }
    m_host.raiseKeyDown(keyCode, shift);
}

void Logic::keyUp(qint16 keyCode, qint16 shift)
{
    if (keyCode == VkSpace) {
        mouseRelease(LeftButton, 1, 1, 1);
        // Forcing the left button lets Space click even when the last mouse press was a right one.
        // clickPath still refuses a disabled button.
        m_lastMouseButton = LeftButton;
        clickPath();
    }
    m_host.raiseKeyUp(keyCode, shift);
}

void Logic::keyPress(qint16 keyAscii)
{
    m_host.raiseKeyPress(keyAscii);
}

void Logic::focusGained()
{
    m_hasFocus = true;
    paint(m_drawnState, true);
}

void Logic::focusLost()
{
    m_hasFocus = false;
    paint(m_drawnState, true);
}

// The pressed text box keeps its initial left and top of 2, so only its right and bottom follow
// the size. At 96x26 the text box is {0,0,96,26}, the pressed box {2,2,96,26} and the focus box
// {4,4,92,22}.
void Logic::resize(int width, int height)
{
    m_width = width;
    m_height = height;
    m_textRect = {0, 0, width, height};
    m_pressedTextRect.right = width;
    m_pressedTextRect.bottom = height;
    m_focusRect = {4, 4, width - 4, height - 4};
    // The outline uses the current button type and reaches the host before the forced repaint.
    m_outline = outlineRegion(m_buttonType, width, height);
    m_host.applyOutline(m_outline);
    paint(Released, true);
}

bool Logic::paint(quint8 state, bool force)
{
    // A mouse move with the left button held asks for Pressed over and over. After the first
    // request the caption and state match what was drawn, so nothing is redrawn.
    if (!force && m_caption == m_drawnCaption && state == m_drawnState)
        return false;
    // With zero height the request is dropped before the drawn state and caption are recorded.
    if (m_height == 0)
        return false;
    m_drawnState = state;
    m_drawnCaption = m_caption;
    m_host.drawLook(look(state));
    return true;
}

Look Logic::look(quint8 state) const
{
    Look l;
    l.width = m_width;
    l.height = m_height;
    l.buttonType = m_buttonType;
    l.state = state;
    l.enabled = m_enabled;
    // The focus mark is drawn only when the button has focus and ShowFocusRect is on.
    l.focusFlag = m_hasFocus && m_showFocusRect;
    // Qt has no "display as default" ambient: the focused button is the default.
    l.isDefault = m_hasFocus;
    l.palette = m_palette;
    l.caption = m_caption;
    l.textRect = m_textRect;
    l.pressedTextRect = m_pressedTextRect;
    l.focusRect = m_focusRect;
    return l;
}

} // namespace gestione::xpbutton
