#include "Folders.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace gestione::platform {

// Mode 0755 as asked of mkdir (QDir::mkpath asks 0777, which an umask of 000 leaves writable by all).
bool makeFolder(const QString &path, SystemError *error)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0755) == 0)
        return true;
    *error = SystemError::last();
    struct stat st
    { };
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

FolderAccess accessOf(const QString &folder)
{
    struct stat st
    { };
    const bool open = ::stat(QFile::encodeName(folder).constData(), &st) == 0 && (st.st_mode & S_IWOTH);
    return open ? FolderAccess::OpenToOthers : FolderAccess::Private;
}

} // namespace gestione::platform
