#include "WorkbookHandle.h"

#include "WorkbookFile.h"

#include <QFileInfo>

namespace gestione {

static QString megabytes(qint64 size)
{
    return QStringLiteral("%1 MB, al massimo %2 MB")
        .arg((size + (1 << 20) - 1) >> 20)
        .arg(WorkbookFile::MaxSize >> 20);
}

bool WorkbookHandle::open(const QString &path, Use use, Error *error)
{
    close();
    m_path = QFileInfo(path).absoluteFilePath();
    m_use = use;
    const QString name = WorkbookFile::displayName(m_path);
    platform::FileStatus link, st;
    platform::SystemError err;
    // The name itself first: missing, or a link. The kind of file is checked before opening it, since
    // opening a socket fails and a device may act on being opened; a FIFO never makes us wait.
    if (!platform::statusOf(m_path, false, &link, &err))
        return err.isMissing() ? failWith(error, ErrorCode::FileMissing, name)
                               : failWith(error, ErrorCode::FileUnreadable, name, err.text());
    if (!platform::statusOf(m_path, true, &st, &err))
        return failWith(error, ErrorCode::FileUnreadable, name,
                        err.isMissing() ? QStringLiteral("è un collegamento a un file che non esiste")
                                        : err.text());
    if (st.kind != platform::FileKind::Regular)
        return failWith(error, ErrorCode::NotAFile, name, WorkbookFile::kindText(st.kind));
    m_viaLink = link.kind == platform::FileKind::Link;
    m_link = link.identity;
    m_realPath = m_viaLink ? QFileInfo(m_path).canonicalFilePath() : m_path;
    if (!hold(&err)) {
        if (err.isInUse())
            return failWith(error, ErrorCode::FileHeldElsewhere, name);
        return failWith(error, err.isMissing() ? ErrorCode::FileMissing : ErrorCode::FileUnreadable, name,
                        err.text());
    }
    // From here on, the handle: the name may have changed since the looks above.
    if (!m_file.status(&m_seen, &err) || m_seen.kind != platform::FileKind::Regular) {
        close();
        return failWith(error, ErrorCode::NotAFile, name, WorkbookFile::kindText(m_seen.kind));
    }
    if (m_seen.size > WorkbookFile::MaxSize) {
        close();
        return failWith(error, ErrorCode::FileTooLarge, name, megabytes(m_seen.size));
    }
    return true;
}

bool WorkbookHandle::hold(platform::SystemError *error)
{
    if (m_use == Use::Session) {
        platform::OpenFile::Status status;
        m_file = platform::OpenFile::openToHold(m_path, &status, error, &m_notWritable);
    } else {
        m_file = platform::OpenFile::openForReading(m_path, error);
        m_notWritable = {};
    }
    if (m_file.isOpen() && m_locked)
        m_locked = m_file.tryLock();
    return m_file.isOpen();
}

void WorkbookHandle::close()
{
    m_file.close();
    m_locked = false;
}

bool WorkbookHandle::isWritable(platform::SystemError *why) const
{
    if (why)
        *why = m_notWritable;
    return isOpen() && m_use == Use::Session && !m_notWritable;
}

int WorkbookHandle::nameCount() const
{
    platform::FileStatus st;
    platform::SystemError err;
    return m_file.status(&st, &err) ? st.nameCount : 0;
}

bool WorkbookHandle::read(QByteArray *bytes, Error *error) const
{
    const QString name = WorkbookFile::displayName(m_path);
    platform::FileStatus st;
    platform::SystemError err;
    if (!m_file.status(&st, &err))
        return failWith(error, ErrorCode::FileUnreadable, name, err.text());
    // Exactly the size; the end is seen by one more read into a grown buffer. (Measured: a buffer one
    // byte larger made the peak memory of a full open and save 2 MB higher.)
    QByteArray data(std::min(st.size, WorkbookFile::MaxSize + 1), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        // A file that grows while we read is read up to the limit and no further.
        if (got == data.size()) {
            if (data.size() > WorkbookFile::MaxSize)
                break;
            data.resize(std::min<qint64>(WorkbookFile::MaxSize + 1, data.size() + 65536));
        }
        const qint64 n = m_file.readAt(got, data.data() + got, data.size() - got, &err);
        if (n <= 0)
            break;
        got += n;
    }
    if (err)
        return failWith(error, ErrorCode::FileUnreadable, name, err.text());
    if (got > WorkbookFile::MaxSize)
        return failWith(error, ErrorCode::FileTooLarge, name, megabytes(got));
    data.truncate(got);
    *bytes = std::move(data);
    return true;
}

bool WorkbookHandle::tryLock()
{
    m_locked = m_file.tryLock();
    return m_locked;
}

QString WorkbookHandle::changedSince() const
{
    platform::FileStatus link, st;
    platform::SystemError err;
    if (!platform::statusOf(m_path, false, &link, &err))
        return err.isMissing() ? QStringLiteral("il file non c'è più (cancellato, spostato o rinominato)")
                               : err.text();
    const bool isLink = link.kind == platform::FileKind::Link;
    if (isLink != m_viaLink || (m_viaLink && link.identity != m_link))
        return isLink ? QStringLiteral("al suo posto ora c'è un collegamento simbolico")
                      : QStringLiteral("al posto del collegamento simbolico ora c'è un file");
    if (!platform::statusOf(m_path, true, &st, &err))
        return err.isMissing() ? QStringLiteral("il collegamento simbolico porta a un file che non c'è più")
                               : err.text();
    if (st.kind != platform::FileKind::Regular)
        return QStringLiteral("al suo posto ora c'è %1").arg(WorkbookFile::kindText(st.kind));
    if (st.identity != m_seen.identity)
        return QStringLiteral("al suo posto ora c'è un altro file (per esempio una copia rinominata "
                              "Gestione.xls)");
    // The same file: the rest is asked of the handle.
    platform::FileStatus now;
    if (!m_file.status(&now, &err))
        now = st;
    if (now.nameCount > 1)
        return QStringLiteral("ora ha anche un altro nome (un collegamento fisico), che il salvataggio "
                              "separerebbe dall'archivio");
    if (now.size != m_seen.size || now.modifiedNs != m_seen.modifiedNs)
        return QStringLiteral("è stato modificato da un altro programma");
    return QString();
}

void WorkbookHandle::holdReplacement(const platform::FileStatus &written)
{
    m_file.close();
    m_seen = written;
    platform::SystemError err;
    platform::FileStatus link;
    if (platform::statusOf(m_path, false, &link, &err))
        m_link = link.identity;
    // Not held again (taken in the instant by someone else): the next save finds the name changed.
    hold(&err);
}

} // namespace gestione
