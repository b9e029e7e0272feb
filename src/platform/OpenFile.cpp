#include "OpenFile.h"

#include <cerrno>

// What every system shares; the system calls are in posix/ and windows/.
namespace gestione::platform {

OpenFile::~OpenFile()
{
    close();
}

OpenFile::OpenFile(OpenFile &&other) noexcept
    : m_handle(other.m_handle)
{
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

OpenFile::Status OpenFile::statusOf(int error)
{
    switch (error) {
    case EEXIST:
        return Status::Exists;
    case ENOENT:
        return Status::Missing;
    case ELOOP:
        return Status::IsLink;
    default:
        return Status::Failed;
    }
}

} // namespace gestione::platform
