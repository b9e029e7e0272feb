#include "Processes.h"

#include <QFileInfo>

#include <windows.h>

namespace gestione::platform {

QString userName()
{
    wchar_t name[257];
    DWORD size = 257;
    if (::GetUserNameW(name, &size) && size > 0)
        return QString::fromWCharArray(name, int(size - 1));
    return qEnvironmentVariable("USERNAME");
}

bool isProcessRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED; // another user's
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

QByteArray processName(qint64 pid)
{
    const HANDLE process = pid > 0 ? ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid))
                                   : ::GetCurrentProcess();
    if (!process)
        return QByteArray();
    wchar_t path[32768];
    DWORD size = DWORD(std::size(path));
    const bool known = ::QueryFullProcessImageNameW(process, 0, path, &size);
    if (pid > 0)
        ::CloseHandle(process);
    return known ? QFileInfo(QString::fromWCharArray(path, int(size))).fileName().toUtf8() : QByteArray();
}

} // namespace gestione::platform
