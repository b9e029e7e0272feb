/*
 * Ties the button's decision code, m_logic, to Qt. Qt events are translated into calls on m_logic,
 * which holds the settings and decides what to draw and raise. m_logic answers through the Host
 * overrides: drawLook() renders into the cached m_surface, applyOutline() sets the widget mask,
 * and the raise methods emit the signals. paintEvent() only copies m_surface to the screen.
 * setCaption() and readProperties() also re-grab the Alt access-key shortcut.
 */
#include "XPButton.h"

#include "XPButtonLook.h"
#include "XPCanvas.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QtMath>

#include <utility>

namespace gestione {

using namespace xpbutton;

XPButton::XPButton(QWidget *parent)
    : QWidget(parent)
    , m_logic(*this)
{
    // StrongFocus lets Tab and clicks give the button focus, which keyboard handling and the focus
    // rectangle rely on.
    setFocusPolicy(Qt::StrongFocus);
}

XPButton::~XPButton() = default;

void XPButton::setBackColor(quint32 colour)
{
    m_logic.setBackColor(colour);
}

void XPButton::setForeColor(quint32 colour)
{
    m_logic.setForeColor(colour);
}

void XPButton::setButtonType(int type)
{
    m_logic.setButtonType(type);
}

void XPButton::setCaption(const QString &caption)
{
    m_logic.setCaption(caption);
    updateShortcut();
}

bool XPButton::Enabled() const
{
    // Only the widget's own setEnabled(false) sets WA_ForceDisabled. A disabled ancestor sets only
    // WA_Disabled, so it does not change this value.
    return !testAttribute(Qt::WA_ForceDisabled);
}

void XPButton::setColorScheme(int scheme)
{
    m_logic.setColorScheme(scheme);
}

void XPButton::setShowFocusRect(bool show)
{
    m_logic.setShowFocusRect(show);
}

qint32 XPButton::hwnd() const
{
    return qint32(effectiveWinId());
}

void XPButton::readProperties(const PropertyBag &bag)
{
    const Palette system = systemColours();
    const Layout layout = readLayout(bag, font(), system[Face], system[Text]);
    // Loading is not a change of the layout: keep the change events quiet.
    m_loading = true;
    QWidget::setEnabled(layout.settings.enabled);
    setFont(layout.font);
    m_loading = false;
    m_logic.load(layout.settings);
    updateShortcut();
}

void XPButton::writeProperties(PropertyBag &bag) const
{
    writeLayout(bag, Layout{m_logic.settings(), font()});
}

bool XPButton::paint(quint8 state, bool force)
{
    return m_logic.paint(state, force);
}

QImage XPButton::renderLook(quint8 state, bool focused) const
{
    Look look = m_logic.look(state);
    const int w = width(), h = height();
    look.width = w;
    look.height = h;
    look.textRect = {0, 0, w, h};
    // For a 75 by 25 button, the caption area is the whole button, and the pressed caption area is
    // moved 2 pixels right and down.
    look.pressedTextRect = {2, 2, w, h};
    look.focusRect = {4, 4, w - 4, h - 4};
    look.focusFlag = focused && m_logic.showFocusRect();
    look.isDefault = focused;
    if (w <= 0 || h <= 0)
        return {};

    QImage img(w, h, QImage::Format_ARGB32);
    {
        QPainter p(&img);
        Canvas canvas(p);
        canvas.setFont(font());
        xpbutton::drawLook(canvas, look);
    }
    // The image is ARGB32, so these corner pixels can become fully transparent; they are the ones
    // the button's outline leaves out.
    for (const QPoint &pt : removedPixels(look.buttonType, w, h))
        img.setPixel(pt, qRgba(0, 0, 0, 0));
    return img;
}

QSize XPButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The '&' marks the access key and is removed from the measured text. Example: a caption 40
    // pixels wide gives width 75 (the minimum), while one 80 pixels wide gives 96.
    const int textWidth = fm.horizontalAdvance(QString(Caption()).remove(QLatin1Char('&')));
    return QSize(qMax(75, textWidth + 16), qMax(25, fm.height() + 10));
}

bool XPButton::event(QEvent *e)
{
    if (e->type() == QEvent::Shortcut) {
        auto *se = static_cast<QShortcutEvent *>(e);
        // Only this button's own grabbed Alt shortcut is taken, and id 0 means none was grabbed.
        // Alt+key then runs the same click path as a mouse release.
        if (se->shortcutId() == m_shortcutId && m_shortcutId != 0) {
            m_logic.clickPath();
            return true;
        }
    }
    return QWidget::event(e);
}

void XPButton::paintEvent(QPaintEvent *)
{
    // Nothing has been drawn yet, or the last look had zero size, so nothing is painted.
    if (m_surface.isNull())
        return;
    // Moved to a screen of another pixel ratio: drawn again for it.
    if (m_surface.devicePixelRatio() != devicePixelRatioF()) {
        m_logic.ambientChanged();
        return;
    }
    QPainter p(this);
    p.drawImage(0, 0, m_surface);
}

void XPButton::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // m_logic is told after QWidget has handled the resize, so width() and height() already hold
    // the new size.
    m_logic.resize(width(), height());
}

void XPButton::mousePressEvent(QMouseEvent *e)
{
    const qint16 button = mouseButtonFromQt(e->button());
    // Buttons that mouseButtonFromQt() maps to 0 are left to QWidget's default handling.
    if (button == 0) {
        QWidget::mousePressEvent(e);
        return;
    }
    // Cleared on every press, so a flag left over from an earlier double click cannot swallow this
    // click.
    m_releaseEndsDoubleClick = false;
    m_logic.mousePress(button, shiftFromQt(e->modifiers()), float(e->position().x()),
                       float(e->position().y()));
}

void XPButton::mouseReleaseEvent(QMouseEvent *e)
{
    const qint16 button = mouseButtonFromQt(e->button());
    if (button == 0) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    m_logic.mouseRelease(button, shiftFromQt(e->modifiers()), float(e->position().x()),
                         float(e->position().y()));
    // The toolkit's click: released over the button. Whether it counts is
    // the click path's business (left button, enabled).
    const bool endsDoubleClick = std::exchange(m_releaseEndsDoubleClick, false);
    // Qt sends press, release, double-click, release. The first release clicks. The double-click
    // event sets the flag, so the last release raises MouseUp only, and exchange() clears the
    // flag. A release outside the button, after dragging off, never clicks.
    if (!endsDoubleClick && rect().contains(e->position().toPoint()))
        m_logic.clickPath();
}

void XPButton::mouseMoveEvent(QMouseEvent *e)
{
    // Moves carry the mask of all held buttons, not a single button, so no filter is applied here.
    m_logic.mouseMove(mouseButtonsFromQt(e->buttons()), float(e->position().x()), float(e->position().y()));
}

void XPButton::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (mouseButtonFromQt(e->button()) == 0) {
        QWidget::mouseDoubleClickEvent(e);
        return;
    }
    // A double click counts as one click: its second release gives MouseUp only.
    m_releaseEndsDoubleClick = true;
    // Qt sends no press event for the second press of a double click, so m_logic learns of it
    // here.
    m_logic.doubleClick();
}

void XPButton::keyPressEvent(QKeyEvent *e)
{
    const qint16 code = keyCodeFromQt(e->key());
    m_logic.keyDown(code, shiftFromQt(e->modifiers()));
    // Alt combinations are menu and access keys, not typed characters.
    if (!e->text().isEmpty() && !(e->modifiers() & Qt::AltModifier))
        m_logic.keyPress(qint16(e->text().at(0).unicode()));
    // Keys the button does not act on go on to the screen (Esc, Enter...).
    switch (code) {
    case VkSpace:
    case VkLeft:
    case VkUp:
    case VkRight:
    case VkDown:
        // Space and the arrow keys are consumed here, so no parent acts on them as well.
        e->accept();
        break;
    default:
        e->ignore();
    }
}

void XPButton::keyReleaseEvent(QKeyEvent *e)
{
    // X11 auto-repeat sends release/press pairs: only the real release counts.
    if (e->isAutoRepeat()) {
        e->ignore();
        return;
    }
    const qint16 code = keyCodeFromQt(e->key());
    m_logic.keyUp(code, shiftFromQt(e->modifiers()));
    // Only Space is consumed on release, matching the press; other releases go on to the parent.
    if (code == VkSpace)
        e->accept();
    else
        e->ignore();
}

void XPButton::focusInEvent(QFocusEvent *e)
{
    m_logic.focusGained();
    QWidget::focusInEvent(e);
}

void XPButton::focusOutEvent(QFocusEvent *e)
{
    m_logic.focusLost();
    QWidget::focusOutEvent(e);
}

void XPButton::changeEvent(QEvent *e)
{
    switch (e->type()) {
    case QEvent::EnabledChange:
        // Only a real difference is passed on. Disabling a parent also sends EnabledChange, but it
        // leaves Enabled() unchanged, so it does nothing here.
        if (!m_loading && Enabled() != m_logic.enabled())
            m_logic.setEnabled(Enabled());
        break;
    case QEvent::FontChange:
        if (!m_loading)
            m_logic.fontChanged();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // Palette and style changes can change the system colours, so these reach m_logic even
        // while loading.
        m_logic.ambientChanged();
        break;
    default:
        break;
    }
    // The base class handles the event after m_logic has seen it.
    QWidget::changeEvent(e);
}

Palette XPButton::systemColours() const
{
    return systemPalette(palette());
}

void XPButton::drawLook(const Look &look)
{
    if (look.width <= 0 || look.height <= 0) {
        m_surface = QImage();
        update();
        return;
    }
    // The look is drawn in logical pixels on a surface of the screen's pixel ratio: fills become
    // whole blocks of device pixels and the caption is drawn at the screen's full resolution.
    const qreal ratio = devicePixelRatioF();
    // For example, 75 by 25 at ratio 1.5 needs 113 by 38 device pixels, because qCeil rounds 112.5
    // and 37.5 up.
    const QSize device(qCeil(look.width * ratio), qCeil(look.height * ratio));
    // The surface is reallocated only when the size or the ratio changes; otherwise each look is
    // drawn over the previous one. RGB32 is opaque, and the shape comes from the mask.
    if (m_surface.size() != device || m_surface.devicePixelRatio() != ratio) {
        m_surface = QImage(device, QImage::Format_RGB32);
        m_surface.setDevicePixelRatio(ratio);
        // Text sizes in points must come out as on the screen.
        m_surface.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
        m_surface.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    }
    {
        QPainter p(&m_surface);
        Canvas canvas(p);
        canvas.setFont(font());
        xpbutton::drawLook(canvas, look);
    }
    // update() schedules paintEvent(), which copies the new surface onto the screen.
    update();
}

void XPButton::applyOutline(const QRegion &outline)
{
    // An empty outline removes the mask, so the whole rectangle shows.
    if (outline.isEmpty())
        clearMask();
    else
        setMask(outline);
}

void XPButton::sendTab(bool forward)
{
    // Posted like a typed Tab: the focus moves after KeyDown has been raised.
    QCoreApplication::postEvent(
        window(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier));
}

void XPButton::markChanged(const char *property)
{
    // Changes made by readProperties() are not reported, so loading a layout does not mark it out
    // of date.
    if (!m_loading)
        emit propertyChanged(QString::fromLatin1(property));
}

void XPButton::raiseClick()
{
    emit Click();
}

void XPButton::raiseMouseDown(qint16 &button, qint16 &shift, float &x, float &y)
{
    // The references are passed through unchanged, so edits made by receivers reach the caller in
    // m_logic.
    emit MouseDown(button, shift, x, y);
}

void XPButton::raiseMouseUp(qint16 &button, qint16 &shift, float &x, float &y)
{
    emit MouseUp(button, shift, x, y);
}

void XPButton::raiseKeyPress(qint16 &keyAscii)
{
    emit KeyPress(keyAscii);
}

void XPButton::raiseKeyDown(qint16 &keyCode, qint16 &shift)
{
    emit KeyDown(keyCode, shift);
}

void XPButton::raiseKeyUp(qint16 &keyCode, qint16 &shift)
{
    emit KeyUp(keyCode, shift);
}

void XPButton::updateShortcut()
{
    // The old grab is released first, so an old Alt key stops working once the caption changes.
    if (m_shortcutId != 0) {
        releaseShortcut(m_shortcutId);
        m_shortcutId = 0;
    }
    const QChar key = m_logic.accessKey();
    // With no access key, the id stays 0 and event() ignores every shortcut event.
    if (key.isNull())
        return;
    m_shortcutId
        = grabShortcut(QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(key.toUpper().unicode()))));
}

} // namespace gestione
