/*
 * Shows the program's messages and password prompts with Qt's standard dialogs, each run modally
 * with exec() until the operator closes it.
 */
#include "StartupDialogs.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace gestione {

void MessageBoxDialogs::message(const QString &title, const QString &text, Icon icon)
{
    // A label shows a CR of CR LF as a stray glyph; the line break is the LF.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Icon::None, and any value other than Critical or Warning, shows no icon.
    const QMessageBox::Icon shape = icon == Icon::Critical ? QMessageBox::Critical
        : icon == Icon::Warning                            ? QMessageBox::Warning
                                                           : QMessageBox::NoIcon;
    QMessageBox box(shape, title, shown, QMessageBox::Ok);
    // Plain text, so a path or message holding '<' is shown as written and not read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<QString> MessageBoxDialogs::askPassword(const QString &title, const QString &prompt)
{
    QInputDialog dialog;
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Annulla"));
    // Asks on-screen keyboards and input methods not to predict or learn the typed password.
    dialog.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // Cancel or a closed window gives nullopt; an accepted empty entry gives an empty string,
    // which counts as a typed password.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace gestione
