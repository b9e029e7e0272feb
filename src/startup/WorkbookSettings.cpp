#include "WorkbookSettings.h"

#include "BiffCrypto.h"
#include "DesktopFolder.h"
#include "WorkbookStore.h"

#include <QCoreApplication>
#include <QDir>

namespace gestione {

QString workbookPassword(Error *error)
{
    const QByteArray fromEnv = qgetenv("GESTIONE_PASSWORD");
    if (fromEnv.isEmpty())
        return QStringLiteral("Mivo7315");
    const auto refuse = [error](const QString &why) {
        failWith(error, ErrorCode::PasswordSettingInvalid, QStringLiteral("GESTIONE_PASSWORD"), why);
        return QString();
    };
    // Decoding would put U+FFFD in place of the odd bytes: a password nobody could type again.
    if (!QByteArrayView(fromEnv).isValidUtf8())
        return refuse(QStringLiteral("non è un testo valido (contiene byte che non sono UTF-8, forse è "
                                     "scritta in un'altra codifica come Latin-1)"));
    const QString password = QString::fromUtf8(fromEnv);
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
    const QByteArray fromEnv = qgetenv("GESTIONE_CARTELLA");
    if (!fromEnv.isEmpty())
        return QDir(QString::fromLocal8Bit(fromEnv)).absolutePath();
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
