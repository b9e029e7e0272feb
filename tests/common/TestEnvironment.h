#pragma once

// Settings given to the code under test as a user's environment carries them.
#include <QString>

#ifdef Q_OS_WIN
#include <cstdlib>
#endif

// Text on every system: UTF-8 bytes on Linux, UTF-16 on Windows, where qputenv would pass the value
// through the ANSI code page and lose what it cannot write.
inline void setEnvironmentText(const char *name, const QString &value)
{
#ifdef Q_OS_WIN
    ::_wputenv_s(QString::fromLatin1(name).toStdWString().c_str(), value.toStdWString().c_str());
#else
    qputenv(name, value.toUtf8());
#endif
}
