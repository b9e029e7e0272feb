/*
 * Classifies the Windows error code held in m_code into the few cases callers branch on (missing,
 * already exists, link, in use) and turns it into an Italian message for the user. last() captures
 * GetLastError. text() maps the common file errors to fixed phrases and falls back to the system's
 * own message, with the number, for any other code. The #defines supply codes that older MinGW
 * headers lack, so the comparisons and the switch compile there.
 */
#include "SystemError.h"

#include <windows.h>

// Newer than MinGW's headers.
#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif
#ifndef ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING
#define ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING 362L
#endif

namespace gestione::platform {

SystemError SystemError::last()
{
    return ofCode(::GetLastError());
}

bool SystemError::isMissing() const
{
    return m_code == ERROR_FILE_NOT_FOUND || m_code == ERROR_PATH_NOT_FOUND || m_code == ERROR_INVALID_DRIVE
        || m_code == ERROR_BAD_NETPATH || m_code == ERROR_BAD_NET_NAME;
}

bool SystemError::isExists() const
{
    return m_code == ERROR_FILE_EXISTS || m_code == ERROR_ALREADY_EXISTS;
}

bool SystemError::isLink() const
{
    // OpenFile::openExisting sets ERROR_CANT_RESOLVE_FILENAME itself when the opened name turns
    // out to be a link, so isLink also catches that case.
    return m_code == ERROR_CANT_RESOLVE_FILENAME || m_code == ERROR_STOPPED_ON_SYMLINK;
}

bool SystemError::isInUse() const
{
    // These codes cover both another program's share mode or lock and replacements and deletions
    // still pending, so callers can treat them all as "in use".
    return m_code == ERROR_SHARING_VIOLATION || m_code == ERROR_LOCK_VIOLATION
        || m_code == ERROR_USER_MAPPED_FILE || m_code == ERROR_UNABLE_TO_REMOVE_REPLACED
        || m_code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || m_code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2
        || m_code == ERROR_DELETE_PENDING;
}

// The system's own words, in the language of the installed Windows; without line ends.
static QString systemText(DWORD code)
{
    wchar_t *buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text, so the address of the
    // pointer is passed in as the buffer and is freed with LocalFree. IGNORE_INSERTS leaves
    // placeholders as literal text, since no arguments are given. Language 0 lets the system
    // choose.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                         | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // trimmed() strips the line end that system messages carry.
    const QString text = n ? QString::fromWCharArray(buffer, int(n)).trimmed() : QString();
    ::LocalFree(buffer);
    return text;
}

// The errors an office meets with files on Windows, in its words.
QString SystemError::text() const
{
    switch (m_code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral("il file o la cartella non esiste");
    case ERROR_INVALID_DRIVE:
        return QStringLiteral("l'unità non esiste");
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return QStringLiteral("il percorso di rete non si trova");
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_SEM_TIMEOUT:
        return QStringLiteral("la cartella di rete non è più disponibile");
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return QStringLiteral("permesso negato");
    case ERROR_SHARING_VIOLATION:
        return QStringLiteral("il file è aperto in un altro programma, che non ne permette l'uso");
    case ERROR_LOCK_VIOLATION:
        return QStringLiteral("una parte del file è bloccata da un altro programma");
    case ERROR_USER_MAPPED_FILE:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        return QStringLiteral("il file è in uso");
    case ERROR_DELETE_PENDING:
        return QStringLiteral("il file sta per essere cancellato");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("il disco è pieno");
    case ERROR_DISK_QUOTA_EXCEEDED:
        return QStringLiteral("lo spazio concesso all'utente sul disco è esaurito");
    case ERROR_FILE_READ_ONLY:
        return QStringLiteral("il file è di sola lettura");
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("il disco è protetto dalla scrittura");
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return QStringLiteral("il percorso è troppo lungo");
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return QStringLiteral("il nome del file non è valido");
    case ERROR_DIRECTORY:
        return QStringLiteral("una parte del percorso non è una cartella");
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return QStringLiteral("esiste già un file con questo nome");
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_STOPPED_ON_SYMLINK:
        return QStringLiteral("troppi collegamenti simbolici, forse un collegamento che rimanda a sé stesso");
    case ERROR_TOO_MANY_OPEN_FILES:
        return QStringLiteral("troppi file aperti");
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return QStringLiteral("memoria insufficiente");
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
        return QStringLiteral("il dispositivo non è disponibile");
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
        return QStringLiteral("errore di lettura o scrittura del disco");
    case ERROR_FILE_TOO_LARGE:
        return QStringLiteral("il file è troppo grande");
    case ERROR_NOT_SAME_DEVICE:
        return QStringLiteral("il file si trova su un altro disco");
    case ERROR_INVALID_HANDLE:
        // ERROR_INVALID_HANDLE is what writeToStandardOutput and OpenFile report when they have no
        // handle, hence this phrase.
        return QStringLiteral("non è aperto per la scrittura");
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return QStringLiteral("chi riceveva i dati ha chiuso il collegamento");
    case ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING:
        return QStringLiteral("il servizio che tiene il file nel cloud non risponde");
    default: {
        // For example, an unmapped code 1234 with system text T gives "errore del sistema n. 1234
        // (T)", and with no text it gives "errore del sistema n. 1234".
        const QString own = systemText(DWORD(m_code));
        // The two-argument arg() fills both placeholders in one pass, so a "%1" inside the system
        // text is not substituted again.
        return own.isEmpty()
            ? QStringLiteral("errore del sistema n. %1").arg(m_code)
            : QStringLiteral("errore del sistema n. %1 (%2)").arg(QString::number(m_code), own);
    }
    }
}

} // namespace gestione::platform
