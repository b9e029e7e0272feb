#include "WorkbookSettings.h"

#include "DesktopFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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
    return !password.isEmpty() && password.size() <= 15;
}

QString applicationFolder(const QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--cartella") && i + 1 < arguments.size())
            return QDir(arguments[i + 1]).absolutePath();
        if (a.startsWith(QLatin1String("--cartella=")))
            return QDir(a.mid(11)).absolutePath();
    }
    const QByteArray fromEnv = qgetenv("GESTIONE_CARTELLA");
    if (!fromEnv.isEmpty())
        return QDir(QString::fromLocal8Bit(fromEnv)).absolutePath();
    return DesktopFolder::defaultFolder(QCoreApplication::instance()
                                            ? QCoreApplication::applicationDirPath()
                                            : QFileInfo(arguments.value(0)).absolutePath());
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
