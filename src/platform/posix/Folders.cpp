#include "Folders.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace gestione::platform {

// Mode 0755 as asked of mkdir (QDir::mkpath asks 0777, which an umask of 000 leaves writable by all).
bool makeFolder(const QString &path, int *error)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0755) == 0)
        return true;
    *error = errno;
    struct stat st
    { };
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isWritableByOthers(const QString &folder)
{
    struct stat st
    { };
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 && (st.st_mode & S_IWOTH);
}

} // namespace gestione::platform
