#pragma once

#include "XPButtonLogic.h"
#include "XPLayout.h"

#include <QImage>
#include <QWidget>

namespace gestione {

// The program's own push button. It draws itself (types 1 to 7), shapes its
// outline, and reports input to its screen through the signals below.
//
// Colours are &H00BBGGRR values. With ColorScheme 1 (the default) the look
// follows the application palette and BackColor/ForeColor are kept but
// not used.
//
// The by-reference arguments of the events are plain non-const references:
// a receiver may change them and later receivers see the change. Connect
// with a direct connection (the default within the GUI thread); a queued
// connection cannot carry references and Qt refuses it at run time.
//
// Enabled and Font are QWidget's own enabled flag and font: setEnabled()
// and setFont() work through a QWidget pointer as well. Enabled reads the
// button's own setting, not whether a disabled parent switched it off.
class XPButton : public QWidget, private xpbutton::Host
{
    Q_OBJECT
    Q_PROPERTY(quint32 BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(quint32 ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(int ButtonType READ ButtonType WRITE setButtonType)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(QFont Font READ Font WRITE setFont)
    Q_PROPERTY(int ColorScheme READ ColorScheme WRITE setColorScheme)
    Q_PROPERTY(bool ShowFocusRect READ ShowFocusRect WRITE setShowFocusRect)
    Q_PROPERTY(qint32 hwnd READ hwnd)

public:
    explicit XPButton(QWidget *parent = nullptr);
    ~XPButton() override;

    quint32 BackColor() const { return m_logic.backColor(); }
    void setBackColor(quint32 colour);
    quint32 ForeColor() const { return m_logic.foreColor(); }
    void setForeColor(quint32 colour);
    int ButtonType() const { return m_logic.buttonType(); }
    void setButtonType(int type);
    QString Caption() const { return m_logic.caption(); }
    void setCaption(const QString &caption);
    bool Enabled() const;
    QFont Font() const { return font(); }
    int ColorScheme() const { return m_logic.colorScheme(); }
    void setColorScheme(int scheme);
    bool ShowFocusRect() const { return m_logic.showFocusRect(); }
    void setShowFocusRect(bool show);
    // The window this button draws in (never forces a native child window).
    qint32 hwnd() const;

    // Saved layout: reading takes every key with its default, writing puts
    // all eight keys in their order.
    void readProperties(const xpbutton::PropertyBag &bag);
    void writeProperties(xpbutton::PropertyBag &bag) const;

    // The paint request: state 0 released or 2 pressed. Unforced requests
    // that would repeat the drawn state and caption are skipped.
    bool paint(quint8 state, bool force);
    quint8 drawnState() const { return m_logic.drawnState(); }
    QChar accessKey() const { return m_logic.accessKey(); }
    const xpbutton::Palette &buttonPalette() const { return m_logic.palette(); }

    // Draws the current properties in a given state and focus without
    // touching the button itself; pixels outside the outline stay transparent.
    QImage renderLook(quint8 state, bool focused) const;

    QSize sizeHint() const override;

signals:
    void Click();
    void MouseDown(qint16 &Button, qint16 &Shift, float &X, float &Y);
    void MouseUp(qint16 &Button, qint16 &Shift, float &X, float &Y);
    void KeyPress(qint16 &KeyAscii);
    void KeyDown(qint16 &KeyCode, qint16 &Shift);
    void KeyUp(qint16 &KeyCode, qint16 &Shift);
    // A property changed: the screen's saved layout is out of date.
    void propertyChanged(const QString &name);

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    // xpbutton::Host
    xpbutton::Palette systemColours() const override;
    void drawLook(const xpbutton::Look &look) override;
    void applyOutline(const QRegion &outline) override;
    void sendTab(bool forward) override;
    void markChanged(const char *property) override;
    void raiseClick() override;
    void raiseMouseDown(qint16 &button, qint16 &shift, float &x, float &y) override;
    void raiseMouseUp(qint16 &button, qint16 &shift, float &x, float &y) override;
    void raiseKeyPress(qint16 &keyAscii) override;
    void raiseKeyDown(qint16 &keyCode, qint16 &shift) override;
    void raiseKeyUp(qint16 &keyCode, qint16 &shift) override;

    void updateShortcut();

    xpbutton::Logic m_logic;
    QImage m_surface;
    int m_shortcutId = 0;
    bool m_loading = false;
    // The release that ends a double click is not a click of its own.
    bool m_releaseEndsDoubleClick = false;
};

} // namespace gestione
