/*
 * Holds the shared part of OpenFile: the handle belongs to one object and is closed by its
 * destructor or handed over by a move. A failed open's SystemError is turned into a Status, and
 * the start of the file can be read.
 */
#include "OpenFile.h"

// What every system shares; the system calls are in posix/ and windows/.
namespace gestione::platform {

OpenFile::~OpenFile()
{
    close();
}

OpenFile::OpenFile(OpenFile &&other) noexcept
    : m_handle(other.m_handle)
{
    // The moved-from object no longer counts as open, so its destructor leaves the handle alone.
    other.m_handle = -1;
}

OpenFile &OpenFile::operator=(OpenFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

OpenFile::Status OpenFile::statusOf(const SystemError &error)
{
    // The first check that matches decides; an error matching none is Failed.
    if (error.isExists())
        return Status::Exists;
    if (error.isMissing())
        return Status::Missing;
    if (error.isLink())
        return Status::IsLink;
    if (error.isInUse())
        return Status::InUse;
    return Status::Failed;
}

QByteArray OpenFile::readStart(qint64 max) const
{
    QByteArray bytes;
    char buffer[1024];
    SystemError error;
    qint64 n;
    // Each read takes at most 1024 bytes and never goes past max. The loop stops at the end of the
    // file (0), at an error (-1, then dropped) or at max, and returns what it has so far.
    while (isOpen() && bytes.size() < max
           && (n = readAt(bytes.size(), buffer, std::min<qint64>(sizeof buffer, max - bytes.size()), &error))
               > 0)
        bytes.append(buffer, n);
    return bytes;
}

} // namespace gestione::platform
