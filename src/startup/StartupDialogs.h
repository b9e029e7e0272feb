#pragma once

#include <QString>

#include <optional>

namespace gestione {

// Everything the start-up says to the operator or asks of them goes through here, so that the
// sequence runs and is checked without a screen.
class StartupDialogs
{
public:
    enum class Icon { None, Warning, Critical };

    virtual ~StartupDialogs() = default;
    // A modal box with an OK button. An empty title leaves it to the platform (the application's name).
    virtual void message(const QString &title, const QString &text, Icon icon) = 0;
    // A masked field; nothing when the operator gives up.
    virtual std::optional<QString> askPassword(const QString &title, const QString &prompt) = 0;
};

// The real boxes.
class MessageBoxDialogs : public StartupDialogs
{
public:
    void message(const QString &title, const QString &text, Icon icon) override;
    std::optional<QString> askPassword(const QString &title, const QString &prompt) override;
};

} // namespace gestione
