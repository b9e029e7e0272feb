/*
 * Keeps a path as the bytes the file system uses, encoded once at construction, so removal later
 * needs no conversion. Both removals are noexcept and ignore failure.
 */
#include "NativePath.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace gestione::platform {

NativePath::NativePath(const QString &path)
    : m_bytes(QFile::encodeName(path))
{ }

static const char *native(const NativePath &path)
{
    return static_cast<const char *>(path.data());
}

void removeFileNow(const NativePath &path) noexcept
{
    if (!path.isEmpty())
        ::unlink(native(path));
}

void removeEmptyFileOfOursNow(const NativePath &path) noexcept
{
    struct stat st
    { };
    // Removed only if it is a regular file, not a link, owned by the effective user and still
    // empty.
    if (!path.isEmpty() && ::lstat(native(path), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && st.st_size == 0)
        ::unlink(native(path));
}

} // namespace gestione::platform
