#pragma once

#include "XPColour.h"

#include <QChar>
#include <QList>
#include <QPoint>
#include <QRegion>
#include <QString>

// Everything about the button that needs no window: properties, press state,
// the paint-skip rule, palette, access key and outline. The widget feeds it
// Qt input and implements Host to draw and to talk to the screen.
namespace gestione::xpbutton {

// left, top, right, bottom; right and bottom exclusive.
struct Rect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Rect &, const Rect &) = default;
};

enum LookState : quint8 { Released = 0, Pressed = 2 };

// Button and shift codes as the screens receive them.
enum MouseButtonCode : qint16 { LeftButton = 1, RightButton = 2, MiddleButton = 4 };
enum ShiftCode : qint16 { ShiftMask = 1, CtrlMask = 2, AltMask = 4 };

// Windows virtual-key codes for the keys the button acts on.
enum KeyCode : qint16 { VkSpace = 32, VkLeft = 37, VkUp = 38, VkRight = 39, VkDown = 40 };

// The access key of a caption, lower-cased, or a null QChar when there is
// none. Only the first ampersand and, when that one is doubled, the next
// one after it are looked at.
QChar accessKeyFor(const QString &caption);

// Pixels cut from the (0, 0, w, h) rectangle for a button type.
QList<QPoint> removedPixels(int buttonType, int width, int height);
QRegion outlineRegion(int buttonType, int width, int height);

// Qt key / modifiers to the codes KeyDown and KeyUp carry (0 when the key
// has no Windows virtual-key equivalent here).
qint16 keyCodeFromQt(int qtKey);
qint16 shiftFromQt(Qt::KeyboardModifiers modifiers);
qint16 mouseButtonFromQt(Qt::MouseButton button);
qint16 mouseButtonsFromQt(Qt::MouseButtons buttons);

// Everything one paint needs, frozen at the moment of the paint request.
struct Look
{
    int width = 0, height = 0;
    int buttonType = 2;
    quint8 state = Released;
    bool enabled = true;
    bool focusFlag = false; // has focus and ShowFocusRect
    bool isDefault = false; // the host shows it as its default button
    Palette palette{};
    QString caption;
    Rect textRect, pressedTextRect, focusRect;
};

class Host
{
public:
    virtual ~Host() = default;
    virtual Palette systemColours() const = 0;
    // Draws look now (the paint request passed the skip rule).
    virtual void drawLook(const Look &look) = 0;
    virtual void applyOutline(const QRegion &outline) = 0;
    // Tab (forward) or Shift+Tab to the screen.
    virtual void sendTab(bool forward) = 0;
    // The saved layout must be written again.
    virtual void markChanged(const char *property) = 0;

    virtual void raiseClick() = 0;
    virtual void raiseMouseDown(qint16 &button, qint16 &shift, float &x, float &y) = 0;
    virtual void raiseMouseUp(qint16 &button, qint16 &shift, float &x, float &y) = 0;
    virtual void raiseKeyPress(qint16 &keyAscii) = 0;
    virtual void raiseKeyDown(qint16 &keyCode, qint16 &shift) = 0;
    virtual void raiseKeyUp(qint16 &keyCode, qint16 &shift) = 0;
};

// The values a saved layout holds besides the font (the widget keeps that).
struct Settings
{
    int buttonType = 2;
    QString caption;
    bool enabled = true;
    int colorScheme = 1;
    bool showFocusRect = true;
    Colour backColor = 0;
    Colour foreColor = 0;
};

class Logic
{
public:
    // Reads the system colours from host: the host must be able to answer
    // systemColours() already.
    explicit Logic(Host &host);
    Logic(const Logic &) = delete;
    Logic &operator=(const Logic &) = delete;

    // Properties. Each setter does what an assignment does on a screen:
    // store, rebuild what depends on it, repaint (forced) and mark changed.
    Colour backColor() const { return m_backColor; }
    void setBackColor(Colour c);
    Colour foreColor() const { return m_foreColor; }
    void setForeColor(Colour c);
    int buttonType() const { return m_buttonType; }
    void setButtonType(int type);
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    void fontChanged();
    int colorScheme() const { return m_colorScheme; }
    void setColorScheme(int scheme);
    bool showFocusRect() const { return m_showFocusRect; }
    void setShowFocusRect(bool show);

    Settings settings() const;
    // A saved layout was read: take all values, nothing is marked changed.
    void load(const Settings &s);
    // Desktop colours or style changed.
    void ambientChanged();

    // Input, already translated to button/shift/key codes.
    void mousePress(qint16 button, qint16 shift, float x, float y);
    void mouseRelease(qint16 button, qint16 shift, float x, float y);
    void mouseMove(qint16 buttonsHeld, float x, float y);
    void clickPath();
    void doubleClick();
    void keyDown(qint16 keyCode, qint16 shift);
    void keyUp(qint16 keyCode, qint16 shift);
    void keyPress(qint16 keyAscii);
    void focusGained();
    void focusLost();

    void resize(int width, int height);

    // The paint request: false when skipped.
    bool paint(quint8 state, bool force);
    Look look(quint8 state) const;

    const Palette &palette() const { return m_palette; }
    QChar accessKey() const { return m_accessKey; }
    qint16 lastMouseButton() const { return m_lastMouseButton; }
    bool hasFocus() const { return m_hasFocus; }
    quint8 drawnState() const { return m_drawnState; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const QRegion &outline() const { return m_outline; }
    Rect textRect() const { return m_textRect; }
    Rect pressedTextRect() const { return m_pressedTextRect; }
    Rect focusRect() const { return m_focusRect; }

private:
    void rebuildPalette();

    Host &m_host;
    int m_buttonType = 2;
    int m_colorScheme = 1;
    int m_width = 0;
    int m_height = 0;
    Colour m_backColor = 0;
    Colour m_foreColor = 0;
    QString m_caption;
    QChar m_accessKey;
    Rect m_textRect;
    Rect m_pressedTextRect{2, 2, 0, 0};
    Rect m_focusRect{4, 4, -4, -4};
    QRegion m_outline;
    qint16 m_lastMouseButton = LeftButton;
    bool m_enabled = true;
    bool m_hasFocus = false;
    bool m_showFocusRect = true;
    Palette m_palette{};
    quint8 m_drawnState = Released;
    QString m_drawnCaption;
};

} // namespace gestione::xpbutton
