/*
 * Keeps an errno value and classifies it. last() reads errno, so it must be called right after the
 * failing call, before anything else can change errno. The is… tests group codes that callers
 * handle alike, and text() gives the Italian message the user sees.
 */
#include "SystemError.h"

#include <cerrno>
#include <cstring>

namespace gestione::platform {

SystemError SystemError::last()
{
    return ofCode(errno);
}

bool SystemError::isMissing() const
{
    return m_code == ENOENT;
}

bool SystemError::isExists() const
{
    return m_code == EEXIST;
}

bool SystemError::isLink() const
{
    return m_code == ELOOP;
}

bool SystemError::isInUse() const
{
    // Grouped exactly as text() groups them, so a code counted as in use also reads as "in use" to
    // the user.
    return m_code == EBUSY || m_code == ETXTBSY || m_code == EAGAIN;
}

// The errors an office meets with files, in its words.
QString SystemError::text() const
{
    // Codes with the same meaning for the user share one message, for example EACCES and EPERM,
    // and ENXIO and ENODEV. Any code not listed falls to the C library's own description from
    // strerror, wrapped in a generic sentence.
    switch (m_code) {
    case ENOENT:
        return QStringLiteral("il file o la cartella non esiste");
    case EACCES:
    case EPERM:
        return QStringLiteral("permesso negato");
    case EISDIR:
        return QStringLiteral("è una cartella");
    case ENOTDIR:
        return QStringLiteral("una parte del percorso non è una cartella");
    case ELOOP:
        return QStringLiteral("troppi collegamenti simbolici, forse un collegamento che rimanda a sé stesso");
    case ENOSPC:
        return QStringLiteral("il disco è pieno");
    case EDQUOT:
        return QStringLiteral("lo spazio concesso all'utente sul disco è esaurito");
    case EROFS:
        return QStringLiteral("il disco è in sola lettura");
    case EIO:
        return QStringLiteral("errore di lettura o scrittura del disco");
    case EFBIG:
        return QStringLiteral("il file è troppo grande");
    case EEXIST:
        return QStringLiteral("esiste già un file con questo nome");
    case ENAMETOOLONG:
        return QStringLiteral("il percorso è troppo lungo");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("troppi file aperti");
    case ENOMEM:
        return QStringLiteral("memoria insufficiente");
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return QStringLiteral("il file è in uso");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("il dispositivo non è disponibile");
    case ESTALE:
        return QStringLiteral("la cartella di rete non è più disponibile");
    case EBADF:
        // EBADF is described as a file not open for writing, the case the writing code meets.
        return QStringLiteral("non è aperto per la scrittura");
    case EPIPE:
        return QStringLiteral("chi riceveva i dati ha chiuso il collegamento");
    case EXDEV:
        return QStringLiteral("il file si trova su un altro disco");
    default:
        return QStringLiteral("errore del sistema (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(int(m_code))));
    }
}

} // namespace gestione::platform
