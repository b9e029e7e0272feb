/*
 * Keeps secrets in the Windows Credential Manager as generic credentials, one per service and key.
 * Each is stored as UTF-16 bytes and persisted for this user on this computer. A read copies the
 * blob into a QString before freeing the buffer Windows gave, and an empty blob or any failure
 * reads as no value.
 */
#include "Credentials.h"

#include <windows.h>

#include <wincred.h>

#include <string>

namespace gestione::platform {

// One generic credential per key, named "service:key", kept on this computer for this user.
static std::wstring targetName(const QString &service, const QString &key)
{
    // For example, service "mail" and key "smtp" give the target "mail:smtp".
    return (service + QLatin1Char(':') + key).toStdWString();
}

std::optional<QString> readCredential(const QString &service, const QString &key)
{
    PCREDENTIALW found = nullptr;
    if (!::CredReadW(targetName(service, key).c_str(), CRED_TYPE_GENERIC, 0, &found))
        return std::nullopt;
    // Kept as UTF-16, as the Credential Manager shows a generic password.
    const QString secret = QString::fromUtf16(reinterpret_cast<const char16_t *>(found->CredentialBlob),
                                              qsizetype(found->CredentialBlobSize / sizeof(char16_t)));
    ::CredFree(found);
    if (secret.isEmpty())
        return std::nullopt;
    return secret;
}

bool writeCredential(const QString &service, const QString &key, const QString &secret)
{
    std::wstring target = targetName(service, key);
    std::wstring user = key.toStdWString();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    // The key also serves as the user name stored with the credential.
    credential.UserName = user.data();
    // Size in bytes, not characters: a 10-character secret gives a 20-byte blob.
    credential.CredentialBlobSize = DWORD(secret.size() * sizeof(char16_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<ushort *>(secret.utf16()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    // CredWriteW replaces any credential with the same target name and type.
    return ::CredWriteW(&credential, 0);
}

void forgetCredential(const QString &service, const QString &key)
{
    ::CredDeleteW(targetName(service, key).c_str(), CRED_TYPE_GENERIC, 0);
}

CredentialStoreName credentialStoreName()
{
    return {QStringLiteral("la Gestione credenziali di Windows"),
            QStringLiteral("nella Gestione credenziali di Windows")};
}

} // namespace gestione::platform
