/*
 * Answers questions about users and processes on POSIX from the password database, signal 0 and
 * /proc. programsUsing has nothing to report here and returns an empty list.
 */
#include "Processes.h"

#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace gestione::platform {

QString userName()
{
    if (const passwd *pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

bool isProcessRunning(qint64 pid)
{
    // Signal 0 only checks. EPERM means the process exists but belongs to another user.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QByteArray processName(qint64 pid)
{
    QFile comm(pid > 0 ? QStringLiteral("/proc/%1/comm").arg(pid) : QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

QStringList programsUsing(const QString &)
{
    return {};
}

} // namespace gestione::platform
