#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class QWidget;

namespace gestione {

// Everything the program says to the operator or asks of them, from the start-up and from the
// windows alike, goes through here, so that the program runs and is checked without a screen.
class Dialogs
{
public:
    enum class Icon { None, Warning, Critical };

    virtual ~Dialogs() = default;
    // A modal box with an OK button. An empty title leaves it to the platform (the application's name).
    virtual void message(const QString &title, const QString &text, Icon icon) = 0;
    // A masked field; nothing when the operator gives up.
    virtual std::optional<QString> askPassword(const QString &title, const QString &prompt) = 0;
    // Whether the operator ticked "remember it in the keyring" at the last askPassword().
    virtual bool rememberPassword() const { return false; }
    // A question answered Sì (true) or No.
    virtual bool question(const QString &title, const QString &text)
    {
        Q_UNUSED(title);
        Q_UNUSED(text);
        return false;
    }
};

// The real boxes, over `window` when one is given (a window's own notices), else on their own.
class MessageBoxDialogs : public Dialogs
{
public:
    explicit MessageBoxDialogs(QWidget *window = nullptr)
        : m_window(window)
    { }

    void message(const QString &title, const QString &text, Icon icon) override;
    std::optional<QString> askPassword(const QString &title, const QString &prompt) override;
    bool rememberPassword() const override { return m_remember; }
    bool question(const QString &title, const QString &text) override;

private:
    QWidget *m_window;
    bool m_remember = false;
};

} // namespace gestione
