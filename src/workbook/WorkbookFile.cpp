#include "WorkbookFile.h"

#include "XlsWorkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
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

static qint64 modifiedNs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The file behind `fd` as read through the name whose own entry is `link`.
static WorkbookFile::Seen seenOf(const QString &path, const struct stat &link, const struct stat &file)
{
    WorkbookFile::Seen seen;
    seen.valid = true;
    seen.device = file.st_dev;
    seen.inode = file.st_ino;
    seen.size = file.st_size;
    seen.modifiedNs = modifiedNs(file);
    seen.viaLink = S_ISLNK(link.st_mode);
    seen.linkDevice = link.st_dev;
    seen.linkInode = link.st_ino;
    seen.realPath = seen.viaLink ? QFileInfo(path).canonicalFilePath() : QFileInfo(path).absoluteFilePath();
    return seen;
}

// Opens the file for reading without ever waiting on it (a FIFO or a device in its place must not hang
// us); -1 with the reason in *error. *size is the file's size; *seen, when given, the file opened.
static int openForReading(const QString &path, qint64 *size, xls::Error *error,
                          WorkbookFile::Seen *seen = nullptr)
{
    const QString name = WorkbookFile::displayName(path);
    const QByteArray native = QFile::encodeName(path);
    struct stat link
    { };
    struct stat st
    { };
    if (::lstat(native.constData(), &link) != 0) {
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
    if (seen)
        *seen = seenOf(path, link, st);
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

bool WorkbookFile::read(const QString &path, QByteArray *bytes, xls::Error *error, Seen *seen)
{
    qint64 size = 0;
    const int fd = openForReading(path, &size, error, seen);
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

QString WorkbookFile::changedSince(const QString &path, const Seen &seen)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat link
    { };
    if (::lstat(native.constData(), &link) != 0)
        return errno == ENOENT ? QStringLiteral("il file non c'è più (cancellato, spostato o rinominato)")
                               : reason(errno);
    if (S_ISLNK(link.st_mode) != seen.viaLink
        || (seen.viaLink && (link.st_dev != seen.linkDevice || link.st_ino != seen.linkInode)))
        return S_ISLNK(link.st_mode) ? QStringLiteral("al suo posto ora c'è un collegamento simbolico")
                                     : QStringLiteral("al posto del collegamento simbolico ora c'è un file");
    struct stat st
    { };
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT ? QStringLiteral("il collegamento simbolico porta a un file che non c'è più")
                               : reason(errno);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("al suo posto ora c'è %1").arg(kindOf(st.st_mode));
    if (st.st_dev != seen.device || st.st_ino != seen.inode)
        return QStringLiteral("al suo posto ora c'è un altro file (per esempio una copia rinominata "
                              "Gestione.xls)");
    if (st.st_nlink > 1)
        return QStringLiteral("ora ha anche un altro nome (un collegamento fisico), che il salvataggio "
                              "separerebbe dall'archivio");
    if (st.st_size != seen.size || modifiedNs(st) != seen.modifiedNs)
        return QStringLiteral("è stato modificato da un altro programma");
    return QString();
}

int WorkbookFile::nameCount(const QString &path)
{
    struct stat st
    { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_nlink) : 0;
}

static QRegularExpression temporaryName(const QString &fileName)
{
    return QRegularExpression(QStringLiteral("^%1%2\\.[A-Za-z0-9]{6}$")
                                  .arg(QRegularExpression::escape(WorkbookFile::TemporaryPrefix),
                                       QRegularExpression::escape(fileName)));
}

// What a save killed before its rename left in the folder: only regular files of ours, by our name.
static void removeOwnLeftovers(const QString &folder, const QString &fileName)
{
    const QRegularExpression ours = temporaryName(fileName);
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray native = QFile::encodeName(dir.filePath(name));
        struct stat st
        { };
        if (ours.match(name).hasMatch() && ::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid())
            ::unlink(native.constData());
    }
}

// A new file of ours in the folder, never one that exists: its descriptor, or -1 with errno.
static int createTemporary(const QString &folder, const QString &fileName, mode_t mode, QString *path)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = WorkbookFile::TemporaryPrefix + fileName + QLatin1Char('.');
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
        *path = QDir(folder).filePath(name);
        const int fd = ::open(QFile::encodeName(*path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes a rename or a new name in the folder last across a power cut.
static void syncFolder(const QString &folder)
{
    const int dfd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Gives `from` the name `to` only when nothing has that name yet; errno EEXIST when something has.
static bool renameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a second name, then the first one dropped.
    if (::link(a.constData(), b.constData()) != 0)
        return false;
    ::unlink(a.constData());
    return true;
}

namespace {

// The workbook written into a new file of ours in a folder, flushed and synced. Errors name the file
// as the office knows it (`name`); on failure nothing is left.
struct Written
{
    QString path;
    struct stat st
    { };
};

bool writeTemporary(const xls::Workbook &book, const QString &password, const QString &folder,
                    const QString &fileName, mode_t mode, const QString &name, Written *out,
                    xls::Error *error)
{
    auto failed = [&](int err, const QString &otherwise) {
        return xls::failWith(error, ErrorCode::WriteFailed, name,
                             err ? WorkbookFile::reason(err)
                                 : (otherwise.isEmpty() ? QStringLiteral("errore di scrittura") : otherwise));
    };
    const int fd = createTemporary(folder, fileName, S_IRUSR | S_IWUSR, &out->path);
    if (fd < 0)
        return failed(errno, QString());
    ::fchmod(fd, mode);
    const QByteArray temp = QFile::encodeName(out->path);
    QFile file;
    file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    xls::Error inner;
    errno = 0;
    bool ok = book.saveTo(&file, password, &inner, name);
    int err = errno;
    if (ok) {
        errno = 0;
        ok = file.flush();
        err = errno;
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    const bool deviceFailed = file.error() != QFileDevice::NoError || inner.code == ErrorCode::None;
    const QString deviceText = file.errorString();
    file.close();
    if (ok && ::fstat(fd, &out->st) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok)
        return true;
    ::unlink(temp.constData());
    // The engine's own errors come whole; a failing device is said with the system's reason.
    if (!deviceFailed && inner.isError())
        return xls::fail(error, inner);
    return failed(err, deviceText);
}

} // namespace

bool WorkbookFile::write(const xls::Workbook &book, const QString &path, const QString &password,
                         xls::Error *error, const Seen *expected, Seen *written)
{
    const QString name = displayName(path);
    auto changed = [&](QString *why) {
        *why = expected && expected->valid ? changedSince(path, *expected) : QString();
        return !why->isEmpty();
    };
    QString why;
    if (changed(&why))
        return xls::failWith(error, ErrorCode::WorkbookChanged, name, why);
    // A name that is a link is written at the file it leads to, which keeps the link.
    QString target = QFileInfo(path).absoluteFilePath();
    if (expected && expected->valid && expected->viaLink) {
        target = expected->realPath;
    } else if (QFileInfo(path).isSymLink()) {
        const QString real = QFileInfo(path).canonicalFilePath();
        if (!real.isEmpty())
            target = real;
    }
    const QByteArray native = QFile::encodeName(target);
    struct stat st
    { };
    const bool existed = ::stat(native.constData(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode))
        return xls::failWith(error, ErrorCode::NotAFile, name, kindOf(st.st_mode));
    int err = 0;
    if (existed && !writable(target, W_OK, &err))
        return xls::failWith(error, ErrorCode::WriteFailed, name, reason(err));

    const QString folder = QFileInfo(target).absolutePath();
    const QString fileName = QFileInfo(target).fileName();
    removeOwnLeftovers(folder, fileName);
    Written out;
    if (!writeTemporary(book, password, folder, fileName,
                        existed ? (st.st_mode & 07777) : mode_t(S_IRUSR | S_IWUSR), name, &out, error))
        return false;
    const QByteArray temp = QFile::encodeName(out.path);
    // Once more at the last moment: nothing goes over a file that is not the one we read.
    if (changed(&why)) {
        ::unlink(temp.constData());
        return xls::failWith(error, ErrorCode::WorkbookChanged, name, why);
    }
    if (::rename(temp.constData(), native.constData()) != 0) {
        err = errno;
        ::unlink(temp.constData());
        return xls::failWith(error, ErrorCode::WriteFailed, name, reason(err));
    }
    syncFolder(folder);
    if (written) {
        struct stat link
        { };
        if (::lstat(QFile::encodeName(path).constData(), &link) != 0)
            link = out.st;
        *written = seenOf(path, link, out.st);
    }
    return true;
}

QString WorkbookFile::keepAside(const xls::Workbook &book, const QString &path, const QString &password,
                                xls::Error *error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString base = QStringLiteral("%1_non_salvato_%2").arg(info.completeBaseName(), stamp);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    Written out;
    if (!writeTemporary(book, password, folder, base + suffix, S_IRUSR | S_IWUSR,
                        displayName(QDir(folder).filePath(base + suffix)), &out, error))
        return QString();
    for (int n = 1; n < 100; ++n) {
        const QString kept = QDir(folder).filePath(
            n == 1 ? base + suffix : QStringLiteral("%1_%2%3").arg(base).arg(n).arg(suffix));
        if (renameWithoutReplacing(out.path, kept)) {
            syncFolder(folder);
            return kept;
        }
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    ::unlink(QFile::encodeName(out.path).constData());
    xls::failWith(error, ErrorCode::WriteFailed, displayName(QDir(folder).filePath(base + suffix)),
                  reason(err));
    return QString();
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
