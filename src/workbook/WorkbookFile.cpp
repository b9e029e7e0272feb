#include "WorkbookFile.h"

#include "Files.h"
#include "OpenFile.h"
#include "XlsWorkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gestione {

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
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("lo spazio concesso all'utente sul disco è esaurito");
#endif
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
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return QStringLiteral("il file è in uso");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("il dispositivo non è disponibile");
    case EBADF:
        return QStringLiteral("non è aperto per la scrittura");
    default:
        return QStringLiteral("errore del sistema (%1)").arg(QString::fromLocal8Bit(std::strerror(err)));
    }
}

static QString kindOf(platform::FileKind kind)
{
    switch (kind) {
    case platform::FileKind::Folder:
        return QStringLiteral("una cartella");
    case platform::FileKind::Fifo:
        return QStringLiteral("una coda (FIFO)");
    case platform::FileKind::Device:
        return QStringLiteral("un dispositivo");
    case platform::FileKind::Socket:
        return QStringLiteral("un socket");
    default:
        return QStringLiteral("un file speciale");
    }
}

static constexpr int PrivatePermissions = 0600;

static QString megabytes(qint64 size)
{
    return QStringLiteral("%1 MB, al massimo %2 MB")
        .arg((size + (1 << 20) - 1) >> 20)
        .arg(WorkbookFile::MaxSize >> 20);
}

// The file as read through the name whose own entry is `link`.
static WorkbookFile::Fingerprint fingerprintOf(const QString &path, const platform::FileStatus &link,
                                               const platform::FileStatus &file)
{
    WorkbookFile::Fingerprint seen;
    seen.valid = true;
    seen.device = file.device;
    seen.inode = file.inode;
    seen.size = file.size;
    seen.modifiedNs = file.modifiedNs;
    seen.viaLink = link.kind == platform::FileKind::Link;
    seen.linkDevice = link.device;
    seen.linkInode = link.inode;
    seen.realPath = seen.viaLink ? QFileInfo(path).canonicalFilePath() : QFileInfo(path).absoluteFilePath();
    return seen;
}

// Opens the file for reading without ever waiting on it (a FIFO or a device in its place must not hang
// us); closed with the reason in *error. *size is the file's size; *seen, when given, the file opened.
static platform::OpenFile openForReading(const QString &path, qint64 *size, Error *error,
                                         WorkbookFile::Fingerprint *seen = nullptr)
{
    const QString name = WorkbookFile::displayName(path);
    platform::FileStatus link, st;
    int err = 0;
    if (!platform::statusOf(path, false, &link, &err)) {
        if (platform::isMissingError(err))
            failWith(error, ErrorCode::FileMissing, name);
        else
            failWith(error, ErrorCode::FileUnreadable, name, WorkbookFile::reason(err));
        return {};
    }
    if (!platform::statusOf(path, true, &st, &err)) {
        failWith(error, ErrorCode::FileUnreadable, name,
                 platform::isMissingError(err) ? QStringLiteral("è un collegamento a un file che non esiste")
                                               : WorkbookFile::reason(err));
        return {};
    }
    // Checked before opening: opening a socket fails, and a device may act on being opened.
    if (st.kind != platform::FileKind::Regular) {
        failWith(error, ErrorCode::NotAFile, name, kindOf(st.kind));
        return {};
    }
    platform::OpenFile file = platform::OpenFile::openForReading(path, &err);
    if (!file.isOpen()) {
        failWith(error, ErrorCode::FileUnreadable, name, WorkbookFile::reason(err));
        return {};
    }
    // The name may have changed between the two looks.
    if (!file.status(&st, &err) || st.kind != platform::FileKind::Regular) {
        failWith(error, ErrorCode::NotAFile, name, kindOf(st.kind));
        return {};
    }
    if (st.size > WorkbookFile::MaxSize) {
        failWith(error, ErrorCode::FileTooLarge, name, megabytes(st.size));
        return {};
    }
    *size = st.size;
    if (seen)
        *seen = fingerprintOf(path, link, st);
    return file;
}

bool WorkbookFile::check(const QString &path, Error *error)
{
    qint64 size = 0;
    return openForReading(path, &size, error).isOpen();
}

bool WorkbookFile::read(const QString &path, QByteArray *bytes, Error *error, Fingerprint *seen)
{
    qint64 size = 0;
    platform::OpenFile file = openForReading(path, &size, error, seen);
    if (!file.isOpen())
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
        const qint64 n = file.read(data.data() + got, data.size() - got, &err);
        if (n <= 0)
            break;
        got += n;
    }
    file.close();
    if (err != 0)
        return failWith(error, ErrorCode::FileUnreadable, displayName(path), reason(err));
    if (got > MaxSize)
        return failWith(error, ErrorCode::FileTooLarge, displayName(path), megabytes(got));
    data.truncate(got);
    *bytes = std::move(data);
    return true;
}

bool WorkbookFile::checkWritable(const QString &path, const QString &backupFolder, Error *error)
{
    int err = 0;
    const QString folder = QFileInfo(path).absolutePath();
    // The save writes a new file beside the old one and renames it over it, then backs up the old.
    if (!platform::mayWrite(path, &err))
        return failWith(error, ErrorCode::NotWritable, displayName(path), reason(err));
    if (!platform::mayWriteInFolder(folder, &err))
        return failWith(error, ErrorCode::NotWritable, displayName(folder), reason(err));
    if (!backupFolder.isEmpty() && !platform::mayWriteInFolder(backupFolder, &err))
        return failWith(error, ErrorCode::NotWritable, displayName(backupFolder), reason(err));
    return true;
}

QString WorkbookFile::changedSince(const QString &path, const Fingerprint &seen)
{
    platform::FileStatus link, st;
    int err = 0;
    if (!platform::statusOf(path, false, &link, &err))
        return platform::isMissingError(err)
            ? QStringLiteral("il file non c'è più (cancellato, spostato o rinominato)")
            : reason(err);
    const bool isLink = link.kind == platform::FileKind::Link;
    if (isLink != seen.viaLink
        || (seen.viaLink && (link.device != seen.linkDevice || link.inode != seen.linkInode)))
        return isLink ? QStringLiteral("al suo posto ora c'è un collegamento simbolico")
                      : QStringLiteral("al posto del collegamento simbolico ora c'è un file");
    if (!platform::statusOf(path, true, &st, &err))
        return platform::isMissingError(err)
            ? QStringLiteral("il collegamento simbolico porta a un file che non c'è più")
            : reason(err);
    if (st.kind != platform::FileKind::Regular)
        return QStringLiteral("al suo posto ora c'è %1").arg(kindOf(st.kind));
    if (st.device != seen.device || st.inode != seen.inode)
        return QStringLiteral("al suo posto ora c'è un altro file (per esempio una copia rinominata "
                              "Gestione.xls)");
    if (st.nameCount > 1)
        return QStringLiteral("ora ha anche un altro nome (un collegamento fisico), che il salvataggio "
                              "separerebbe dall'archivio");
    if (st.size != seen.size || st.modifiedNs != seen.modifiedNs)
        return QStringLiteral("è stato modificato da un altro programma");
    return QString();
}

int WorkbookFile::nameCount(const QString &path)
{
    platform::FileStatus st;
    int err = 0;
    return platform::statusOf(path, true, &st, &err) ? st.nameCount : 0;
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
        platform::FileStatus st;
        int err = 0;
        if (ours.match(name).hasMatch() && platform::statusOf(dir.filePath(name), false, &st, &err)
            && st.kind == platform::FileKind::Regular && st.ownedByUs)
            platform::removeFile(dir.filePath(name));
    }
}

// A new file of ours in the folder, readable and writable by us only, never one that exists; closed
// with *error when none can be made.
static platform::OpenFile createTemporary(const QString &folder, const QString &fileName, QString *path,
                                          int *error)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = WorkbookFile::TemporaryPrefix + fileName + QLatin1Char('.');
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
        *path = QDir(folder).filePath(name);
        platform::OpenFile file = platform::OpenFile::createPrivate(*path, error);
        if (file.isOpen() || !platform::isExistsError(*error))
            return file;
    }
    return {};
}

namespace {

// What writeTemporary() wrote: our new file and its status.
struct Written
{
    QString path;
    platform::FileStatus st;
};

// How a new file of ours is left before it takes its name.
struct Made
{
    int permissions = PrivatePermissions;
    bool ownerOnly = false; // the user's alone, whatever the folder passes on (on Windows, its rights)
    qint64 modifiedNs = -1; // its modification time, when not negative
};

// `content` written into a new file of ours in the folder (see WorkbookFile::TemporaryPrefix), flushed,
// synced and left as `made` says before it can take any name. Errors name the file as the office knows
// it (`name`); on failure nothing is left.
bool writeTemporary(const WorkbookFile::Content &content, const QString &folder, const QString &fileName,
                    const Made &made, const QString &name, Written *out, Error *error)
{
    auto failed = [&](int err, const QString &otherwise) {
        return failWith(error, ErrorCode::WriteFailed, name,
                        err ? WorkbookFile::reason(err)
                            : (otherwise.isEmpty() ? QStringLiteral("errore di scrittura") : otherwise));
    };
    int err = 0;
    platform::OpenFile fd = createTemporary(folder, fileName, &out->path, &err);
    if (!fd.isOpen())
        return failed(err, QString());
    fd.setPermissions(made.permissions);
    QFile file;
    fd.openIn(&file);
    if (made.ownerOnly)
        platform::keepPrivate(&file);
    Error inner;
    errno = 0;
    bool ok = content(&file, &inner);
    err = errno;
    if (ok) {
        errno = 0;
        ok = file.flush();
        err = errno;
    }
    if (ok && made.modifiedNs >= 0)
        platform::setModifiedTime(&file, made.modifiedNs);
    if (ok && !fd.sync(&err))
        ok = false;
    const bool deviceFailed = file.error() != QFileDevice::NoError || inner.code == ErrorCode::None;
    const QString deviceText = file.errorString();
    file.close();
    if (ok && !fd.status(&out->st, &err))
        ok = false;
    int closeErr = 0;
    if (!fd.closeChecked(&closeErr) && ok) {
        ok = false;
        err = closeErr;
    }
    if (ok)
        return true;
    platform::removeFile(out->path);
    // The content's own errors come whole; a failing device is said with the system's reason.
    if (!deviceFailed && inner.isError())
        return fail(error, inner);
    return failed(err, deviceText);
}

WorkbookFile::Content savedWorkbook(const xls::Workbook &book, const QString &password, const QString &name)
{
    return [&book, &password, name](QIODevice *device, Error *error) {
        return book.saveTo(device, password, error, name);
    };
}

} // namespace

bool WorkbookFile::write(const xls::Workbook &book, const QString &path, const QString &password,
                         Error *error, const Fingerprint *expected, Fingerprint *written)
{
    const QString name = displayName(path);
    auto changed = [&](QString *why) {
        *why = expected && expected->valid ? changedSince(path, *expected) : QString();
        return !why->isEmpty();
    };
    QString why;
    if (changed(&why))
        return failWith(error, ErrorCode::WorkbookChanged, name, why);
    // A name that is a link is written at the file it leads to, which keeps the link.
    QString target = QFileInfo(path).absoluteFilePath();
    if (expected && expected->valid && expected->viaLink) {
        target = expected->realPath;
    } else if (QFileInfo(path).isSymLink()) {
        const QString real = QFileInfo(path).canonicalFilePath();
        if (!real.isEmpty())
            target = real;
    }
    platform::FileStatus st;
    int err = 0;
    const bool existed = platform::statusOf(target, true, &st, &err);
    if (existed && st.kind != platform::FileKind::Regular)
        return failWith(error, ErrorCode::NotAFile, name, kindOf(st.kind));
    if (existed && !platform::mayWrite(target, &err))
        return failWith(error, ErrorCode::WriteFailed, name, reason(err));

    const QString folder = QFileInfo(target).absolutePath();
    const QString fileName = QFileInfo(target).fileName();
    removeOwnLeftovers(folder, fileName);
    Written out;
    if (!writeTemporary(savedWorkbook(book, password, name), folder, fileName,
                        Made{.permissions = existed ? st.permissions : PrivatePermissions}, name, &out,
                        error))
        return false;
    // Once more at the last moment: nothing goes over a file that is not the one we read.
    if (changed(&why)) {
        platform::removeFile(out.path);
        return failWith(error, ErrorCode::WorkbookChanged, name, why);
    }
    if (!platform::renameOver(out.path, target, &err)) {
        platform::removeFile(out.path);
        return failWith(error, ErrorCode::WriteFailed, name, reason(err));
    }
    platform::syncFolder(folder);
    if (written) {
        platform::FileStatus link;
        if (!platform::statusOf(path, false, &link, &err))
            link = out.st;
        *written = fingerprintOf(path, link, out.st);
    }
    return true;
}

QString WorkbookFile::keepAside(const xls::Workbook &book, const QString &path, const QString &password,
                                Error *error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString base = info.completeBaseName() + QStringLiteral("_non_salvato");
    const QDateTime now = QDateTime::currentDateTime();
    const QString name = displayName(QDir(folder).filePath(datedName(base, now, info.suffix())));
    return writeDated(folder, base, info.suffix(), now, savedWorkbook(book, password, name), error);
}

QString WorkbookFile::datedName(const QString &base, const QDateTime &when, const QString &suffix, int n)
{
    QString name = base + when.toString(QStringLiteral("_yyyy-MM-dd_HH-mm-ss"));
    if (n > 1)
        name += QStringLiteral("_%1").arg(n);
    return suffix.isEmpty() ? name : name + QLatin1Char('.') + suffix;
}

QRegularExpression WorkbookFile::datedNames(const QString &base, const QString &suffix)
{
    return QRegularExpression(
        QStringLiteral("^%1_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_\\d+)?%2$")
            .arg(QRegularExpression::escape(base),
                 suffix.isEmpty() ? QString() : QRegularExpression::escape(QLatin1Char('.') + suffix)));
}

QString WorkbookFile::writeDated(const QString &folder, const QString &base, const QString &suffix,
                                 const QDateTime &when, const Content &content, Error *error,
                                 qint64 modifiedNs)
{
    const QString first = QDir(folder).filePath(datedName(base, when, suffix));
    // Being written, it goes by the undated name, so that the next write clears what a killed one left.
    const QString undated = suffix.isEmpty() ? base : base + QLatin1Char('.') + suffix;
    removeOwnLeftovers(folder, undated);
    Written out;
    if (!writeTemporary(content, folder, undated, Made{.ownerOnly = true, .modifiedNs = modifiedNs},
                        displayName(first), &out, error))
        return QString();
    int err = 0;
    for (int n = 1; n < 100; ++n) {
        const QString taken = QDir(folder).filePath(datedName(base, when, suffix, n));
        if (platform::renameWithoutReplacing(out.path, taken, &err)) {
            platform::syncFolder(folder);
            return taken;
        }
        if (!platform::isExistsError(err))
            break;
    }
    platform::removeFile(out.path);
    failWith(error, ErrorCode::WriteFailed, displayName(first), reason(err));
    return QString();
}

bool WorkbookFile::create(const QString &path, const QString &password, Error *error)
{
    platform::FileStatus st;
    int err = 0;
    if (platform::statusOf(path, false, &st, &err))
        return failWith(error, ErrorCode::FileExists, displayName(path));
    return write(*xls::Workbook::createNew(), path, password, error);
}

} // namespace gestione
