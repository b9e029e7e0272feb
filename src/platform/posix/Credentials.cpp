/*
 * Stores, reads and removes secrets in the desktop keychain through QtKeychain, one entry per key
 * under a service name. Each call starts a job and blocks in a local event loop until the job
 * reports, so callers get a plain result.
 */
#include "Credentials.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace gestione::platform {

// The jobs report asynchronously; the caller waits for them.
static void runToEnd(QKeychain::Job &job, const QString &key)
{
    // The job lives on the caller's stack, so it must not delete itself when finished.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // User input is held back while waiting, so no click can act on the program in the middle of a
    // credential call.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::optional<QString> readCredential(const QString &service, const QString &key)
{
    QKeychain::ReadPasswordJob job(service);
    runToEnd(job, key);
    // A failed read and a stored empty text both come back as no value.
    if (job.error() != QKeychain::NoError || job.textData().isEmpty())
        return std::nullopt;
    return job.textData();
}

bool writeCredential(const QString &service, const QString &key, const QString &secret)
{
    QKeychain::WritePasswordJob job(service);
    job.setTextData(secret);
    runToEnd(job, key);
    return job.error() == QKeychain::NoError;
}

void forgetCredential(const QString &service, const QString &key)
{
    QKeychain::DeletePasswordJob job(service);
    runToEnd(job, key);
}

CredentialStoreName credentialStoreName()
{
    return {QStringLiteral("il portachiavi del desktop"), QStringLiteral("nel portachiavi del desktop")};
}

} // namespace gestione::platform
