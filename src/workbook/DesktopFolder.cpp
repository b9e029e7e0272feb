#include "DesktopFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace gestione {

bool DesktopFolder::isInstalled(const QString &executableFolder)
{
    return QFileInfo(executableFolder).fileName() == QLatin1String("bin");
}

QString DesktopFolder::userFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    const QString folder = QDir(documents).filePath(QStringLiteral("Gestione"));
    // A failure shows at the start-up's first step, which names the folder.
    QDir().mkpath(folder);
    return folder;
}

QString DesktopFolder::defaultFolder(const QString &executableFolder)
{
    return isInstalled(executableFolder) ? userFolder() : executableFolder;
}

} // namespace gestione
