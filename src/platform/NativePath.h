#pragma once

#include <QByteArray>
#include <QString>

namespace gestione::platform {

// A name in the form the system's calls take it, prepared in advance for where nothing may be
// allocated or converted: a termination handler.
class NativePath
{
public:
    NativePath() = default;
    explicit NativePath(const QString &path);

    bool isEmpty() const { return m_bytes.isEmpty(); }
    // The system's own string, ended by a zero (UTF-16 on Windows).
    const void *data() const { return m_bytes.constData(); }

private:
    QByteArray m_bytes;
};

// Safe in a signal handler.
void removeFileNow(const NativePath &path) noexcept;
// Removes it only when it is an empty regular file of our user's; safe in a signal handler.
void removeEmptyFileOfOursNow(const NativePath &path) noexcept;

} // namespace gestione::platform
