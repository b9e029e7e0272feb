#include "WorkbookSettings.h"

#include "BiffCrypto.h"
#include "DesktopFolder.h"
#include "WorkbookStore.h"

#include <QCoreApplication>
#include <QDir>

namespace gestione {

QString workbookPassword(Error *error)
{
    if (qEnvironmentVariableIsEmpty("GESTIONE_PASSWORD"))
        return QStringLiteral("Mivo7315");
    const auto refuse = [error](const QString &why) {
        failWith(error, ErrorCode::PasswordSettingInvalid, QStringLiteral("GESTIONE_PASSWORD"), why);
        return QString();
    };
#ifdef Q_OS_WIN
    // The environment is text here: bytes of the ANSI code page would lose what it cannot write.
    const QString password = qEnvironmentVariable("GESTIONE_PASSWORD");
#else
    const QByteArray fromEnv = qgetenv("GESTIONE_PASSWORD");
    // Decoding would put U+FFFD in place of the odd bytes: a password nobody could type again.
    if (!QByteArrayView(fromEnv).isValidUtf8())
        return refuse(QStringLiteral("non è un testo valido (contiene byte che non sono UTF-8, forse è "
                                     "scritta in un'altra codifica come Latin-1)"));
    const QString password = QString::fromUtf8(fromEnv);
#endif
    if (!WorkbookStore::isValidPassword(password))
        return refuse(QStringLiteral("è troppo lunga (%1 caratteri, al massimo %2, contati come li contano "
                                     "Excel e LibreOffice: le emoji e alcuni simboli rari valgono 2 "
                                     "caratteri ciascuno)")
                          .arg(password.size())
                          .arg(xls::MaxPasswordUnits));
    return password;
}

QString applicationFolder(const QString &chosen, Error *error)
{
    if (!chosen.isEmpty())
        return QDir(chosen).absolutePath();
    // As text: on Windows qgetenv would pass it through the ANSI code page.
    const QString fromEnv = qEnvironmentVariable("GESTIONE_CARTELLA");
    if (!fromEnv.isEmpty())
        return QDir(fromEnv).absolutePath();
    return DesktopFolder::defaultFolder(QCoreApplication::applicationDirPath(), error);
}

QString workbookPath(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(WorkbookFileName));
}

QString backupFolderPath(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(BackupFolderName));
}

} // namespace gestione
