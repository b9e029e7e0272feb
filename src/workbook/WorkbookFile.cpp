#include "WorkbookFile.h"

#include "XlsWorkbook.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gestione {

using xls::ErrorCode;

QString WorkbookFile::displayName(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString WorkbookFile::reason(int err)
{
    switch (err) {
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
        return QStringLiteral("il file è in uso");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("il dispositivo non è disponibile");
    default:
        return QStringLiteral("errore del sistema (%1)").arg(QString::fromLocal8Bit(std::strerror(err)));
    }
}

static QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("una cartella");
    if (S_ISFIFO(mode))
        return QStringLiteral("una coda (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("un dispositivo");
    if (S_ISSOCK(mode))
        return QStringLiteral("un socket");
    return QStringLiteral("un file speciale");
}

static QString megabytes(qint64 size)
{
    return QStringLiteral("%1 MB, al massimo %2 MB")
        .arg((size + (1 << 20) - 1) >> 20)
        .arg(WorkbookFile::MaxSize >> 20);
}

// Opens the file for reading without ever waiting on it (a FIFO or a device in its place must not hang
// us); -1 with the reason in *error. *size is the file's size.
static int openForReading(const QString &path, qint64 *size, xls::Error *error)
{
    const QString name = WorkbookFile::displayName(path);
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    { };
    if (::lstat(native.constData(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT)
            xls::failWith(error, ErrorCode::FileMissing, name);
        else
            xls::failWith(error, ErrorCode::FileUnreadable, name, WorkbookFile::reason(err));
        return -1;
    }
    if (::stat(native.constData(), &st) != 0) {
        const int err = errno;
        xls::failWith(error, ErrorCode::FileUnreadable, name,
                      err == ENOENT ? QStringLiteral("è un collegamento a un file che non esiste")
                                    : WorkbookFile::reason(err));
        return -1;
    }
    // Checked before opening: opening a socket fails, and a device may act on being opened.
    if (!S_ISREG(st.st_mode)) {
        xls::failWith(error, ErrorCode::NotAFile, name, kindOf(st.st_mode));
        return -1;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        xls::failWith(error, ErrorCode::FileUnreadable, name, WorkbookFile::reason(errno));
        return -1;
    }
    // The name may have changed between the two looks.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        xls::failWith(error, ErrorCode::NotAFile, name, kindOf(st.st_mode));
        ::close(fd);
        return -1;
    }
    if (st.st_size > WorkbookFile::MaxSize) {
        xls::failWith(error, ErrorCode::FileTooLarge, name, megabytes(st.st_size));
        ::close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

bool WorkbookFile::check(const QString &path, xls::Error *error)
{
    qint64 size = 0;
    const int fd = openForReading(path, &size, error);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool WorkbookFile::read(const QString &path, QByteArray *bytes, xls::Error *error)
{
    qint64 size = 0;
    const int fd = openForReading(path, &size, error);
    if (fd < 0)
        return false;
    // Exactly the size; the end is seen by one more read into a grown buffer. (Measured: a buffer one
    // byte larger made the peak memory of a full open and save 2 MB higher.)
    QByteArray data(size, Qt::Uninitialized);
    qint64 got = 0;
    int err = 0;
    for (;;) {
        // A file that grows while we read is read up to the limit and no further.
        if (got == data.size()) {
            if (data.size() > MaxSize)
                break;
            data.resize(std::min<qint64>(MaxSize + 1, data.size() + 65536));
        }
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (err != 0)
        return xls::failWith(error, ErrorCode::FileUnreadable, displayName(path), reason(err));
    if (got > MaxSize)
        return xls::failWith(error, ErrorCode::FileTooLarge, displayName(path), megabytes(got));
    data.truncate(got);
    *bytes = std::move(data);
    return true;
}

static bool writable(const QString &path, int mode, int *err)
{
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0)
        return true;
    *err = errno;
    return false;
}

bool WorkbookFile::checkWritable(const QString &path, const QString &backupFolder, xls::Error *error)
{
    int err = 0;
    const QString folder = QFileInfo(path).absolutePath();
    // The save writes a new file beside the old one and renames it over it, then backs up the old.
    if (!writable(path, W_OK, &err))
        return xls::failWith(error, ErrorCode::NotWritable, displayName(path), reason(err));
    if (!writable(folder, W_OK | X_OK, &err))
        return xls::failWith(error, ErrorCode::NotWritable, displayName(folder), reason(err));
    if (!backupFolder.isEmpty() && !writable(backupFolder, W_OK | X_OK, &err))
        return xls::failWith(error, ErrorCode::NotWritable, displayName(backupFolder), reason(err));
    return true;
}

QString WorkbookFile::backUp(const QString &path, const QString &folder, int keep, xls::Error *error)
{
    const QFileInfo source(path);
    const QString base = source.completeBaseName();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QDir dir(folder);
    QString target = dir.filePath(QStringLiteral("%1_%2.%3").arg(base, stamp, source.suffix()));
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = dir.filePath(QStringLiteral("%1_%2_%3.%4").arg(base, stamp).arg(n).arg(source.suffix()));
    QByteArray bytes;
    QSaveFile out(target);
    if (!dir.exists() || !read(path, &bytes, nullptr) || !out.open(QIODevice::WriteOnly)
        || out.write(bytes) != bytes.size() || !out.commit()) {
        xls::failWith(error, ErrorCode::BackupFailed, QDir::toNativeSeparators(path),
                      QDir::toNativeSeparators(folder));
        return QString();
    }
    ::chmod(QFile::encodeName(target).constData(), S_IRUSR | S_IWUSR);
    // Dated names sort by age: drop the oldest beyond `keep`.
    const QRegularExpression dated(
        QStringLiteral("^%1_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\.%2$")
            .arg(QRegularExpression::escape(base), QRegularExpression::escape(source.suffix())));
    const QStringList copies = dir.entryList(QDir::Files, QDir::Name).filter(dated);
    for (qsizetype i = 0; i + keep < copies.size(); ++i)
        dir.remove(copies[i]);
    return target;
}

// QSaveFile puts a new file in place in two steps: a link under "<name>.XXXXXX", then a rename over the
// old one. A kill between the two leaves that link behind (a whole copy of the new file); the next
// save clears it.
static void removeCommitLeftovers(const QString &path)
{
    const QFileInfo info(path);
    const QRegularExpression leftover(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(info.fileName())));
    QDir dir = info.dir();
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        struct stat st
        { };
        if (leftover.match(name).hasMatch()
            && ::lstat(QFile::encodeName(dir.filePath(name)).constData(), &st) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid())
            dir.remove(name);
    }
}

bool WorkbookFile::write(const xls::Workbook &book, const QString &path, const QString &password,
                         xls::Error *error)
{
    const QString name = displayName(path);
    // errno where the system said why, else the device's or the writer's own words.
    auto failed = [&](int err, const QString &otherwise) {
        return xls::failWith(error, ErrorCode::WriteFailed, name,
                             err ? reason(err)
                                 : (otherwise.isEmpty() ? QStringLiteral("errore di scrittura") : otherwise));
    };
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    { };
    const bool existed = ::stat(native.constData(), &st) == 0;
    // QSaveFile would refuse these with English words of its own.
    if (existed && !S_ISREG(st.st_mode))
        return xls::failWith(error, ErrorCode::NotAFile, name, kindOf(st.st_mode));
    int err = 0;
    if (existed && !writable(path, W_OK, &err))
        return failed(err, QString());

    QSaveFile out(path);
    out.setDirectWriteFallback(false);
    errno = 0;
    if (!out.open(QIODevice::WriteOnly))
        return failed(errno, out.errorString());
    if (!existed)
        ::fchmod(out.handle(), S_IRUSR | S_IWUSR);

    xls::Error inner;
    errno = 0;
    bool ok = book.saveTo(&out, password, &inner, name);
    err = errno;
    if (ok) {
        errno = 0;
        ok = out.flush();
        err = errno;
    }
    if (ok && ::fsync(out.handle()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        const bool deviceFailed = out.error() != QFileDevice::NoError || inner.code == ErrorCode::None;
        const QString deviceText = out.errorString();
        out.cancelWriting();
        // The engine's own errors come whole; a failing device is said with the system's reason.
        if (!deviceFailed) {
            if (error)
                *error = inner;
            return false;
        }
        return failed(err, deviceText);
    }
    errno = 0;
    if (!out.commit())
        return failed(errno, out.errorString());
    removeCommitLeftovers(path);

    // The rename itself reaches the disk once the folder is synced.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool WorkbookFile::create(const QString &path, const QString &password, xls::Error *error)
{
    struct stat st
    { };
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return xls::failWith(error, ErrorCode::FileExists, displayName(path));
    return write(*xls::Workbook::createNew(), path, password, error);
}

} // namespace gestione
