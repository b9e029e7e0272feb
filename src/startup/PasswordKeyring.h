#pragma once

#include <QString>

#include <optional>

namespace gestione {

// The workbook password remembered in the desktop's keyring (the Secret Service), one entry per
// workbook path. Nothing else ever stores it: without a keyring, reads find nothing and writes
// fail, and there is no fallback to a file. Windows has no keyring here yet, so it is always without.
class PasswordKeyring
{
public:
    explicit PasswordKeyring(const QString &service = QStringLiteral("Gestione"));

    std::optional<QString> read(const QString &workbookPath) const;
    bool write(const QString &workbookPath, const QString &password);
    void forget(const QString &workbookPath);

private:
    QString m_service;
};

} // namespace gestione
