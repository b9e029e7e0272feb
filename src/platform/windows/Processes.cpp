/*
 * Answers questions about processes: the current user's name, whether a process ID is alive, a
 * process's executable name and which programs hold a file. Each function opens and closes its own
 * handles or Restart Manager session, and none keeps state between calls.
 */
#include "Processes.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <restartmanager.h>

namespace gestione::platform {

QString userName()
{
    wchar_t name[257];
    DWORD size = 257;
    // On success the returned size counts the terminating zero, hence size - 1.
    if (::GetUserNameW(name, &size) && size > 0)
        return QString::fromWCharArray(name, int(size - 1));
    return qEnvironmentVariable("USERNAME");
}

bool isProcessRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // Access denied means the process exists but cannot be queried, so it counts as running.
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED; // another user's
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

QByteArray processName(qint64 pid)
{
    // A pid of 0 or less means this process. Its pseudo handle is not closed.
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

// Windows' Restart Manager knows which programs hold a file, by the names it shows to the user.
QStringList programsUsing(const QString &path)
{
    DWORD session = 0;
    wchar_t key[CCH_RM_SESSION_KEY + 1] = {};
    if (::RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return {};
    QStringList names;
    std::wstring file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
    LPCWSTR files[] = {file.c_str()};
    // count holds the capacity going in and the number filled coming out. If more than 16
    // processes hold the file, RmGetList does not succeed and the list stays empty.
    UINT needed = 0, count = 16;
    RM_PROCESS_INFO found[16];
    DWORD reasons = 0;
    if (::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS
        && ::RmGetList(session, &needed, &count, found, &reasons) == ERROR_SUCCESS) {
        for (UINT i = 0; i < count; ++i) {
            const QString name = QString::fromWCharArray(found[i].strAppName).trimmed();
            // Names are compared after trimming, so two instances of one program appear once.
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        }
    }
    ::RmEndSession(session);
    return names;
}

} // namespace gestione::platform
