/*
 * Passes each read, write and forget to the platform's credential functions under the service name
 * given at construction, with the workbook path as the key, so each workbook has its own entry.
 */
#include "PasswordKeyring.h"

#include "Credentials.h"

namespace gestione {

PasswordKeyring::PasswordKeyring(const QString &service)
    : m_service(service)
{ }

std::optional<QString> PasswordKeyring::read(const QString &workbookPath) const
{
    return platform::readCredential(m_service, workbookPath);
}

bool PasswordKeyring::write(const QString &workbookPath, const QString &password)
{
    return platform::writeCredential(m_service, workbookPath, password);
}

void PasswordKeyring::forget(const QString &workbookPath)
{
    platform::forgetCredential(m_service, workbookPath);
}

} // namespace gestione
