#include "PasswordKeyring.h"

#ifdef Q_OS_WIN

namespace gestione {

// No keyring on Windows yet: nothing is found and nothing kept, as on a desktop without one.
PasswordKeyring::PasswordKeyring(const QString &service)
    : m_service(service)
{ }

std::optional<QString> PasswordKeyring::read(const QString &) const
{
    return std::nullopt;
}

bool PasswordKeyring::write(const QString &, const QString &)
{
    return false;
}

void PasswordKeyring::forget(const QString &) { }

} // namespace gestione

#else

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace gestione {

namespace {

// The jobs report asynchronously; the start-up waits for them.
void runToEnd(QKeychain::Job &job, const QString &workbookPath)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(workbookPath);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

PasswordKeyring::PasswordKeyring(const QString &service)
    : m_service(service)
{ }

std::optional<QString> PasswordKeyring::read(const QString &workbookPath) const
{
    QKeychain::ReadPasswordJob job(m_service);
    runToEnd(job, workbookPath);
    if (job.error() != QKeychain::NoError || job.textData().isEmpty())
        return std::nullopt;
    return job.textData();
}

bool PasswordKeyring::write(const QString &workbookPath, const QString &password)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setTextData(password);
    runToEnd(job, workbookPath);
    return job.error() == QKeychain::NoError;
}

void PasswordKeyring::forget(const QString &workbookPath)
{
    QKeychain::DeletePasswordJob job(m_service);
    runToEnd(job, workbookPath);
}

} // namespace gestione

#endif
