#pragma once

#include <QString>

#include <optional>

namespace gestione {

// The workbook password remembered in the system's own store of secrets (the desktop's keyring on Linux,
// the Credential Manager on Windows: see platform::readCredential), one entry per workbook path. Nothing
// else ever stores it: without that store, reads find nothing and writes fail, and there is no fallback
// to a file.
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
