/*
 * Works out where the workbook lives and which password opens it. An explicit choice comes first,
 * then an environment variable, then a built-in default. Every folder is made absolute, and the
 * workbook and backup names are joined onto that folder.
 */
#include "WorkbookSettings.h"

#include "DesktopFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace gestione {

QString workbookPassword()
{
    const QByteArray fromEnv = qgetenv("GESTIONE_PASSWORD");
    if (!fromEnv.isEmpty())
        return QString::fromUtf8(fromEnv);
    return QStringLiteral("Mivo7315");
}

bool isValidWorkbookPassword(const QString &password)
{
    // size() counts UTF-16 code units, so a character outside the Basic Multilingual Plane uses
    // two of the 15.
    return !password.isEmpty() && password.size() <= 15;
}

QString applicationFolder(const QString &chosen)
{
    if (!chosen.isEmpty())
        return QDir(chosen).absolutePath();
    const QByteArray fromEnv = qgetenv("GESTIONE_CARTELLA");
    if (!fromEnv.isEmpty())
        return QDir(QString::fromLocal8Bit(fromEnv)).absolutePath();
    return DesktopFolder::defaultFolder(QCoreApplication::applicationDirPath());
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
