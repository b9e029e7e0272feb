#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace gestione {

// The keyboard on every window, installed once on the application: a window that is shown gets
// the focus on its first control in tab order (unless a control of it already has it), the window
// and control that had the focus get it back when a notice or other modal box closes, and
// controls without an accessible name get one from their label (the label whose buddy they are),
// their tooltip or their caption.
class KeyboardFocus : public QObject
{
    Q_OBJECT
public:
    explicit KeyboardFocus(QObject *parent = nullptr);

    // The first enabled, visible control of `window` that takes the focus by Tab, in tab order.
    static QWidget *firstControl(QWidget *window);
    // Accessible names for the controls of `window` that have none.
    static void nameControls(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Focus on `control` (else the window's own focus widget, else its first control), and the
    // window active.
    static void giveFocus(QWidget *window, QWidget *control);
    void windowShown(QWidget *window);
    void modalHidden(QWidget *modal);

    struct Return
    {
        QPointer<QWidget> window, control;
    };
    // For each modal box on screen: where the focus goes back when it closes.
    QHash<QWidget *, Return> m_returns;
    // Windows shown and not yet on screen.
    QList<QPointer<QWidget>> m_pending;
};

} // namespace gestione
