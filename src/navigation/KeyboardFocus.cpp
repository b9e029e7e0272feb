/*
 * Watches windows being shown, hidden and exposed to manage keyboard focus. A shown window gets
 * accessible names for its controls and joins m_pending. A dialog or modal window also records the
 * window that was active and its focused control in m_returns. Once a pending window is exposed,
 * focus is given on the next event-loop turn. When a recorded window hides, focus goes back to
 * what it recorded.
 */
#include "KeyboardFocus.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace gestione {

namespace {

bool isOrdinaryWindow(const QWidget *w)
{
    if (!w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    // Popups, tool tips, tool windows and other kinds are left alone.
    return type == Qt::Window || type == Qt::Dialog;
}

bool takesFocus(const QWidget *w)
{
    // Takes the TabFocus bit, so controls reached only by click are skipped.
    return w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus);
}

QString withoutAccessKey(QString text)
{
    // Doubled ampersands are set aside before single ones are dropped. For example, "&Stampa &&
    // Co" becomes "Stampa & Co".
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text.simplified();
}

} // namespace

KeyboardFocus::KeyboardFocus(QObject *parent)
    : QObject(parent)
{ }

QWidget *KeyboardFocus::firstControl(QWidget *window)
{
    // The walk follows Tab order and stops when it comes back round to the window; widgets of
    // other windows in the chain are skipped.
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (w->window() == window && takesFocus(w))
            return w;
    }
    return nullptr;
}

void KeyboardFocus::nameControls(QWidget *window)
{
    QHash<QWidget *, QString> fromLabels;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // When several labels share a buddy, the last one found wins.
        if (label->buddy())
            fromLabels.insert(label->buddy(), withoutAccessKey(label->text()));
    }
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Names already set, like Gestione's text fields, are never overwritten.
        if (w->focusPolicy() == Qt::NoFocus || !w->accessibleName().isEmpty())
            continue;
        // The order of preference is buddy label, then tool tip, then the "Caption" property. A
        // control with none of them keeps an empty name.
        QString name = fromLabels.value(w);
        if (name.isEmpty())
            name = w->toolTip();
        if (name.isEmpty())
            name = withoutAccessKey(w->property("Caption").toString());
        if (!name.isEmpty())
            w->setAccessibleName(name);
    }
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
        // Show and Hide arrive for widgets; Expose arrives for the QWindow handle, so the filter
        // has to see both kinds of object.
        if (watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (!isOrdinaryWindow(w))
                break;
            if (event->type() == QEvent::Show)
                windowShown(w);
            else if (m_returns.contains(w))
                modalHidden(w);
        }
        break;
    case QEvent::Expose:
        // Activation asked for before the window is on screen is lost: wait for it.
        if (watched->isWindowType() && !m_pending.isEmpty()) {
            auto *handle = static_cast<QWindow *>(watched);
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                if (!*it) {
                    // Windows deleted while pending are dropped here.
                    it = m_pending.erase(it);
                } else if ((*it)->windowHandle() == handle && handle->isExposed()) {
                    QPointer<QWidget> window = *it;
                    m_pending.erase(it);
                    // Focus is given on the next event-loop turn, and only if the window still
                    // exists and is visible.
                    QTimer::singleShot(0, this, [window] {
                        if (window && window->isVisible())
                            giveFocus(window, nullptr);
                    });
                    // Only the first matching window is handled per Expose.
                    break;
                } else {
                    ++it;
                }
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardFocus::giveFocus(QWidget *window, QWidget *control)
{
    QWidget *modal = QApplication::activeModalWidget();
    // While another modal window is open, focus is left where it is.
    if (modal && modal != window)
        return;
    // If the requested control is missing, belongs to another window or cannot take focus, the
    // window's own focus widget is tried next, then the first control in Tab order.
    if (!control || control->window() != window || !takesFocus(control))
        control = window->focusWidget();
    if (!control || !takesFocus(control))
        control = firstControl(window);
    if (control)
        control->setFocus(Qt::ActiveWindowFocusReason);
    if (window->isActiveWindow())
        return;
    window->activateWindow();
    // A window hidden while active and shown again is still the platform's focus window, so the
    // platform reports no change and the widgets never hear of it.
    if (QGuiApplication::focusWindow() == window->windowHandle())
        QApplication::setActiveWindow(window);
}

void KeyboardFocus::windowShown(QWidget *window)
{
    nameControls(window);
    // Only dialogs and modal windows record where to return.
    if (window->isModal() || window->inherits("QDialog")) {
        QWidget *before = QApplication::activeWindow();
        // Recorded once per window. A second show before the hide keeps the first record, so the
        // return never points at the dialog itself.
        if (before && before != window && !m_returns.contains(window)) {
            m_returns.insert(window, {before, before->focusWidget()});
            // The entry is removed if the dialog is deleted without being hidden.
            connect(window, &QObject::destroyed, this, [this, window] { m_returns.remove(window); });
        }
    }
    // The contains() check keeps repeated shows from queuing the window twice.
    if (!m_pending.contains(window))
        m_pending.append(window);
}

void KeyboardFocus::modalHidden(QWidget *modal)
{
    // take() removes the record, so a later hide of the same window returns nothing.
    const Return back = m_returns.take(modal);
    QTimer::singleShot(0, this, [back] {
        if (back.window && back.window->isVisible())
            giveFocus(back.window, back.control);
    });
}

} // namespace gestione
