#pragma once

#include "Dialogs.h"

#include <QStringList>

#include <optional>
#include <vector>

// The start-up's dialogs without a screen: what was shown is recorded, the answers are given in turn.
struct RecordingDialogs : gestione::Dialogs
{
    static inline const QString Cancel = QStringLiteral("<annulla>");
    struct Shown
    {
        QString title, text;
        Icon icon;
    };
    std::vector<Shown> messages;
    QStringList prompts;
    QStringList answers; // what the operator types, in turn; Cancel ends the list
    QStringList questions;
    bool answer = false;   // to every Sì/No question
    bool remember = false; // the box that keeps the typed password in the keyring

    void message(const QString &title, const QString &text, Icon icon) override
    {
        messages.push_back({title, text, icon});
    }
    std::optional<QString> askPassword(const QString &, const QString &prompt) override
    {
        prompts << prompt;
        if (answers.isEmpty() || answers.front() == Cancel)
            return std::nullopt;
        return answers.takeFirst();
    }
    bool rememberPassword() const override { return remember; }
    bool question(const QString &, const QString &text) override
    {
        questions << text;
        return answer;
    }
};
