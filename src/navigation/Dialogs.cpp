/*
 * Implements the Dialogs interface with real Qt boxes. Each call builds a modal box over m_window
 * (or with no parent) and blocks in exec() until it is answered. askPassword() also keeps the
 * state of its "remember" box in m_remember, which rememberPassword() reports and the next
 * askPassword() starts from.
 */
#include "Dialogs.h"

#include "Credentials.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace gestione {

void MessageBoxDialogs::message(const QString &title, const QString &text, Icon icon)
{
    // A label shows a CR of CR LF as a stray glyph; the line break is the LF.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Icon::None, and any other value, maps to a box with no icon.
    const QMessageBox::Icon shape = icon == Icon::Critical ? QMessageBox::Critical
        : icon == Icon::Warning                            ? QMessageBox::Warning
                                                           : QMessageBox::NoIcon;
    QMessageBox box(shape, title, shown, QMessageBox::Ok, m_window);
    // Plain text, so a message holding '<' or '&' is shown literally rather than read as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<QString> MessageBoxDialogs::askPassword(const QString &title, const QString &prompt)
{
    QDialog dialog(m_window);
    dialog.setWindowTitle(title);
    // The label, field, check box and buttons are children of the stack dialog and are destroyed
    // with it when the method returns.
    auto *label = new QLabel(prompt, &dialog);
    auto *field = new QLineEdit(&dialog);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    label->setBuddy(field);
    auto *remember = new QCheckBox(
        QStringLiteral("&Ricorda la password ") + platform::credentialStoreName().in, &dialog);
    // The box starts from the operator's previous choice, false before the first ask.
    remember->setChecked(m_remember);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annulla"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(remember);
    layout->addWidget(buttons);
    field->setFocus();
    // On Annulla or a closed box, m_remember keeps its previous value.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    m_remember = remember->isChecked();
    return field->text();
}

bool MessageBoxDialogs::question(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, m_window);
    box.setTextFormat(Qt::PlainText);
    // Return answers Yes.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

} // namespace gestione
