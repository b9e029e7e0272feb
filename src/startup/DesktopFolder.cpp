#include "DesktopFolder.h"

#include "Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

namespace gestione {

bool DesktopFolder::isInstalled(const QString &executableFolder)
{
    return QFileInfo(executableFolder).fileName() == QLatin1String("bin");
}

#ifndef Q_OS_WIN
// The user's home as the environment gives it; empty when it gives none that can be used.
static QString homeFromEnvironment()
{
    const QString home = qEnvironmentVariable("HOME");
    return QDir::isAbsolutePath(home) ? home : QString();
}
#endif

QString DesktopFolder::userFolder(Error *error)
{
    // Windows names the user's folders itself, whatever the environment says.
#ifdef Q_OS_WIN
    Q_UNUSED(error);
#else
    if (homeFromEnvironment().isEmpty()) {
        failWith(error, ErrorCode::NoHomeFolder);
        return QString();
    }
#endif
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    const QString folder = QDir(documents).filePath(QStringLiteral("Gestione"));
    // A failure shows at the start-up's first step, which names the folder.
    int err = 0;
    makePath(folder, &err);
    return folder;
}

QString DesktopFolder::defaultFolder(const QString &executableFolder, Error *error)
{
#ifdef Q_OS_WIN
    // A Windows program keeps its data in the user's documents wherever it is: Program Files is not
    // the user's to write.
    Q_UNUSED(executableFolder);
    return userFolder(error);
#else
    return isInstalled(executableFolder) ? userFolder(error) : executableFolder;
#endif
}

bool DesktopFolder::makePath(const QString &path, int *err)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    for (qsizetype at = clean.indexOf(QLatin1Char('/'), 1); at > 0;
         at = clean.indexOf(QLatin1Char('/'), at + 1)) {
        if (!platform::makeFolder(clean.left(at), err))
            return false;
    }
    return platform::makeFolder(clean, err);
}

} // namespace gestione
