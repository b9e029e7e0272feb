#pragma once

#include <QString>

#include <optional>

namespace gestione::platform {

// A secret that the system keeps for the user running the program, under a service and a key: on
// Linux in the desktop's keyring (the Secret Service, through QtKeychain), on Windows in the Credential
// Manager. Nothing else ever stores it: without the system's store, reads find nothing and writes fail.
std::optional<QString> readCredential(const QString &service, const QString &key);
bool writeCredential(const QString &service, const QString &key, const QString &secret);
void forgetCredential(const QString &service, const QString &key);

// The store as the operator knows it on this system, in the two forms the texts need: "the keyring"
// as a subject, and "in the keyring" after "Ricorda la password".
struct CredentialStoreName
{
    QString subject;
    QString in;
};
CredentialStoreName credentialStoreName();

} // namespace gestione::platform
