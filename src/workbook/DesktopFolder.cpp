#include "DesktopFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace gestione {

bool DesktopFolder::isInstalled(const QString &executableFolder)
{
    return QFileInfo(executableFolder).fileName() == QLatin1String("bin");
}

// The user's home as the environment gives it; empty when it gives none that can be used.
static QString homeFromEnvironment()
{
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    return QDir::isAbsolutePath(home) ? home : QString();
}

QString DesktopFolder::userFolder(xls::Error *error)
{
    if (homeFromEnvironment().isEmpty()) {
        xls::failWith(error, xls::ErrorCode::NoHomeFolder);
        return QString();
    }
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    const QString folder = QDir(documents).filePath(QStringLiteral("Gestione"));
    // A failure shows at the start-up's first step, which names the folder.
    int err = 0;
    makePath(folder, &err);
    return folder;
}

QString DesktopFolder::defaultFolder(const QString &executableFolder, xls::Error *error)
{
    return isInstalled(executableFolder) ? userFolder(error) : executableFolder;
}

// One level; an existing folder is fine. Mode 0755 as asked of mkdir, which the umask can only
// narrow (QDir::mkpath asks 0777, which an umask of 000 leaves writable by all).
static bool makeFolder(const QByteArray &path, int *err)
{
    if (::mkdir(path.constData(), 0755) == 0)
        return true;
    *err = errno;
    struct stat st
    { };
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DesktopFolder::makePath(const QString &path, int *err)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    for (qsizetype at = clean.indexOf(QLatin1Char('/'), 1); at > 0;
         at = clean.indexOf(QLatin1Char('/'), at + 1)) {
        if (!makeFolder(QFile::encodeName(clean.left(at)), err))
            return false;
    }
    return makeFolder(QFile::encodeName(clean), err);
}

} // namespace gestione
