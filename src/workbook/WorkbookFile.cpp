/*
 * Reads workbook files and writes them so that a half-written file never takes the real name. The
 * content goes into a temporary file in the target's folder, named from a fixed prefix and the
 * target's name. fill() writes it and brings it to disk, and only then is it renamed over the
 * target or, for dated copies, given the first free numbered name. Before each write,
 * removeOwnLeftovers() deletes same-named temporaries that an interrupted write left behind.
 */
#include "WorkbookFile.h"

#include "Files.h"
#include "TemporaryFile.h"
#include "WorkbookHandle.h"
#include "XlsWorkbook.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace gestione {

// Absolute, with the platform's separators; every error message names its files this way.
QString WorkbookFile::displayName(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// Words that complete a NotAFile message; any kind not listed here reads as a special file.
QString WorkbookFile::kindText(platform::FileKind kind)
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

bool WorkbookFile::read(const QString &path, QByteArray *bytes, Error *error)
{
    WorkbookHandle file;
    return file.open(path, WorkbookHandle::Use::Reading, error) && file.read(bytes, error);
}

// Three checks, in the order a save needs them: the held file, the folder that will take the new
// file, and the backup folder when one is set. The first check that fails gives NotWritable naming
// that path.
bool WorkbookFile::checkWritable(const WorkbookHandle &held, const QString &backupFolder, Error *error)
{
    platform::SystemError err;
    // The save writes a new file beside the old one and puts it in its place, then backs up the old.
    if (!held.isWritable(&err))
        return failWith(error, ErrorCode::NotWritable, displayName(held.path()),
                        err ? err.text() : QStringLiteral("non è aperto per la scrittura"));
    const QString folder = QFileInfo(held.realPath()).absolutePath();
    if (!platform::mayWriteInFolder(folder, &err))
        return failWith(error, ErrorCode::NotWritable, displayName(folder), err.text());
    if (!backupFolder.isEmpty() && !platform::mayWriteInFolder(backupFolder, &err))
        return failWith(error, ErrorCode::NotWritable, displayName(backupFolder), err.text());
    return true;
}

// Returns 0 when the status cannot be read.
int WorkbookFile::nameCount(const QString &path)
{
    platform::FileStatus st;
    platform::SystemError err;
    return platform::statusOf(path, true, &st, &err) ? st.nameCount : 0;
}

// Both parts are escaped, so the dot in a name such as Gestione.xls matches only a dot; after it
// come a dot and any six letters or digits.
static QRegularExpression temporaryName(const QString &fileName)
{
    return QRegularExpression(QStringLiteral("^%1%2\\.[A-Za-z0-9]{6}$")
                                  .arg(QRegularExpression::escape(WorkbookFile::TemporaryPrefix),
                                       QRegularExpression::escape(fileName)));
}

// What a write killed before its file took its name left in the folder: only regular files of ours, by
// our name.
static void removeOwnLeftovers(const QString &folder, const QString &fileName)
{
    const QRegularExpression ours = temporaryName(fileName);
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        platform::FileStatus st;
        platform::SystemError err;
        // A matching name is removed only when its status shows a regular file belonging to the
        // user; anything else that matches is left alone.
        if (ours.match(name).hasMatch() && platform::statusOf(dir.filePath(name), false, &st, &err)
            && st.kind == platform::FileKind::Regular && st.isUsers)
            platform::removeFile(dir.filePath(name));
    }
}

namespace {

// `content` written into `file` and brought to the disk; *written is the file then. Errors name the
// file as the office knows it (`name`).
bool fill(platform::TemporaryFile &file, const WorkbookFile::Content &content, const QString &name,
          platform::FileStatus *written, Error *error, qint64 modifiedNs = -1)
{
    Error inner;
    platform::SystemError err;
    if (content(&file, &inner) && file.finish(written, &err, modifiedNs))
        return true;
    // The content's own errors come whole; a file the system refused is said with the system's reason.
    if (!file.writeError() && !err && inner.isError())
        return fail(error, inner);
    // An error from finish() takes priority; the write error the file kept is used only when
    // finish() gave none.
    if (!err)
        err = file.writeError();
    return failWith(error, ErrorCode::WriteFailed, name,
                    err ? err.text() : QStringLiteral("errore di scrittura"));
}

// The lambda holds book and password by reference and name by copy, so it must run while the first
// two exist; every call in this file uses it within the same function.
WorkbookFile::Content savedWorkbook(const xls::Workbook &book, const QString &password, const QString &name)
{
    return [&book, &password, name](QIODevice *device, Error *error) {
        return book.saveTo(device, password, error, name);
    };
}

} // namespace

bool WorkbookFile::write(const xls::Workbook &book, WorkbookHandle &held, const QString &password,
                         Error *error)
{
    const QString name = displayName(held.path());
    // Refused before any file is created when the held file has already changed.
    QString why = held.changedSince();
    if (!why.isEmpty())
        return failWith(error, ErrorCode::WorkbookChanged, name, why);
    const QString target = held.realPath();
    const QString folder = QFileInfo(target).absolutePath();
    const QString fileName = QFileInfo(target).fileName();
    platform::FileStatus replaced;
    platform::SystemError err;
    if (!held.file().status(&replaced, &err))
        return failWith(error, ErrorCode::WriteFailed, name, err.text());
    removeOwnLeftovers(folder, fileName);
    platform::TemporaryFile file(folder, TemporaryPrefix + fileName,
                                 platform::TemporaryFile::Purpose::Replace, &err, &replaced);
    if (!file.isOpen())
        return failWith(error, ErrorCode::WriteFailed, name, err.text());
    platform::FileStatus written;
    if (!fill(file, savedWorkbook(book, password, name), name, &written, error))
        return false;
    // Once more at the last moment: nothing goes over a file that is not the one we hold.
    why = held.changedSince();
    if (!why.isEmpty())
        return failWith(error, ErrorCode::WorkbookChanged, name, why);
    if (!file.replace(target, held.heldForReplace(), &err))
        return failWith(error, ErrorCode::WriteFailed, name, err.text());
    // From here on, changedSince() compares against the file just written, so the next save
    // through this handle does not mistake this write for a change.
    held.holdReplacement(written);
    return true;
}

// The write by path, with no handle: there is no check that the file is unchanged, only that an
// existing file is regular and writable.
bool WorkbookFile::write(const xls::Workbook &book, const QString &path, const QString &password,
                         Error *error)
{
    const QString name = displayName(path);
    // A name that is a link is written at the file it leads to, which keeps the link.
    QString target = QFileInfo(path).absoluteFilePath();
    if (QFileInfo(path).isSymLink()) {
        const QString real = QFileInfo(path).canonicalFilePath();
        // A link whose target cannot be resolved keeps its own path as the target.
        if (!real.isEmpty())
            target = real;
    }
    platform::FileStatus st;
    platform::SystemError err;
    const bool existed = platform::statusOf(target, true, &st, &err);
    if (existed && st.kind != platform::FileKind::Regular)
        return failWith(error, ErrorCode::NotAFile, name, kindText(st.kind));
    if (existed && !platform::mayWrite(target, &err))
        return failWith(error, ErrorCode::WriteFailed, name, err.text());
    const QString folder = QFileInfo(target).absolutePath();
    const QString fileName = QFileInfo(target).fileName();
    removeOwnLeftovers(folder, fileName);
    platform::TemporaryFile file(folder, TemporaryPrefix + fileName,
                                 platform::TemporaryFile::Purpose::Replace, &err, existed ? &st : nullptr);
    if (!file.isOpen())
        return failWith(error, ErrorCode::WriteFailed, name, err.text());
    platform::FileStatus written;
    if (!fill(file, savedWorkbook(book, password, name), name, &written, error))
        return false;
    if (!file.replace(target, nullptr, &err))
        return failWith(error, ErrorCode::WriteFailed, name, err.text());
    return true;
}

QString WorkbookFile::keepAside(const xls::Workbook &book, const QString &path, const QString &password,
                                Error *error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // For example, Gestione.xls becomes Gestione_non_salvato_ followed by the stamp, then .xls.
    const QString base = info.completeBaseName() + QStringLiteral("_non_salvato");
    const QDateTime now = QDateTime::currentDateTime();
    // The unnumbered name, used only in error messages; the file actually written may end in _2 or
    // a higher number.
    const QString name = displayName(QDir(folder).filePath(datedName(base, now, info.suffix())));
    return writeDated(folder, base, info.suffix(), now, savedWorkbook(book, password, name), error);
}

// The stamp is to the second, so writes in the same second differ only by n: with base a, suffix
// xls and n 3 the result is a, the stamp, then _3.xls. An n of 1 adds nothing, and an empty suffix
// leaves out the dot.
QString WorkbookFile::datedName(const QString &base, const QDateTime &when, const QString &suffix, int n)
{
    QString name = base + when.toString(QStringLiteral("_yyyy-MM-dd_HH-mm-ss"));
    if (n > 1)
        name += QStringLiteral("_%1").arg(n);
    return suffix.isEmpty() ? name : name + QLatin1Char('.') + suffix;
}

// Matches what datedName() produces for any time, with or without a number, and allows nothing
// after the suffix.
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
    const QString first = displayName(QDir(folder).filePath(datedName(base, when, suffix)));
    // Being written, it goes by the undated name, so that the next write clears what a killed one left.
    const QString undated = suffix.isEmpty() ? base : base + QLatin1Char('.') + suffix;
    removeOwnLeftovers(folder, undated);
    platform::SystemError err;
    platform::TemporaryFile file(folder, TemporaryPrefix + undated, platform::TemporaryFile::Purpose::NewName,
                                 &err);
    if (!file.isOpen()) {
        failWith(error, ErrorCode::WriteFailed, first, err.text());
        return QString();
    }
    platform::FileStatus written;
    if (!fill(file, content, first, &written, error, modifiedNs))
        return QString();
    // Tries n from 1 to 99, going on only while the name is already taken. Any other error, or all
    // 99 names taken, ends in WriteFailed with the last system error.
    for (int n = 1; n < 100; ++n) {
        const QString taken = QDir(folder).filePath(datedName(base, when, suffix, n));
        if (file.takeName(taken, &err))
            return taken;
        if (!err.isExists())
            break;
    }
    failWith(error, ErrorCode::WriteFailed, first, err.text());
    return QString();
}

// Refuses with FileExists whenever a status can be read at the name; otherwise it writes a newly
// created workbook through the by-path write.
bool WorkbookFile::create(const QString &path, const QString &password, Error *error)
{
    platform::FileStatus st;
    platform::SystemError err;
    if (platform::statusOf(path, false, &st, &err))
        return failWith(error, ErrorCode::FileExists, displayName(path));
    return write(*xls::Workbook::createNew(), path, password, error);
}

} // namespace gestione
