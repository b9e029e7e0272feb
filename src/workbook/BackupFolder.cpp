/*
 * Checks and creates the backup folder and writes dated copies of the workbook into it, keeping
 * only the newest Kept of them. check() accepts only a real folder owned by this user. ensure()
 * creates the folder when it is missing and then runs check(). backUp() runs check(), lists the
 * dated copies that are ours, and writes the new copy with a time later than all of them. It then
 * sorts the copies oldest first and removes the ones past Kept through the same open folder.
 */
#include "BackupFolder.h"

#include "Files.h"
#include "Folders.h"
#include "WorkbookFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace gestione {

namespace {

// One dated backup, known by its file name; the oldest ones are removed by this name.
struct Copy
{
    QString name;
    qint64 madeNs; // its modification time, in nanoseconds since 1970
};

// Regular files of this user in the open folder whose names match; links, folders and other
// people's files are not ours whatever their names.
std::vector<Copy> ourCopies(const platform::OpenFolder &folder, const QRegularExpression &dated)
{
    std::vector<Copy> copies;
    for (const platform::OpenFolder::Entry &entry : folder.entries()) {
        // A copy counts only when all three conditions hold, so rotation can never delete a link,
        // a folder or another user's file whose name happens to match.
        if (dated.match(entry.name).hasMatch() && entry.status.kind == platform::FileKind::Regular
            && entry.status.isUsers)
            copies.push_back({entry.name, entry.status.modifiedNs});
    }
    return copies;
}

} // namespace

bool BackupFolder::check(const QString &folder, Error *error)
{
    const QString name = WorkbookFile::displayName(folder);
    platform::FileStatus st;
    platform::SystemError err;
    // The status is read without following links, so a link in the folder's place shows up as Link
    // and not as its target.
    if (!platform::statusOf(folder, false, &st, &err))
        return failWith(error, ErrorCode::FolderUnusable, name, err.text());
    if (st.kind == platform::FileKind::Link) {
        const QString target = WorkbookFile::displayName(QFile::symLinkTarget(folder));
        // QFileInfo::exists follows the link, which tells a dangling link from one that reaches
        // something.
        return failWith(
            error, ErrorCode::FolderUnusable, name,
            QFileInfo::exists(folder)
                ? QStringLiteral("è un collegamento a %1, non una cartella vera: le copie di sicurezza "
                                 "finirebbero fra i file di quella cartella e la loro rotazione potrebbe "
                                 "cancellarne. Al suo posto ci vuole una cartella Salvataggio vera")
                      .arg(target)
                : QStringLiteral("è un collegamento a %1, che non esiste. Al suo posto ci vuole una "
                                 "cartella Salvataggio vera")
                      .arg(target));
    }
    if (st.kind != platform::FileKind::Folder)
        return failWith(error, ErrorCode::FolderUnusable, name,
                        st.kind == platform::FileKind::Regular ? QStringLiteral("è un file, non una cartella")
                                                               : QStringLiteral("non è una cartella"));
    if (!st.isUsers)
        return failWith(error, ErrorCode::FolderUnusable, name,
                        QStringLiteral("appartiene a un altro utente del computer: le copie di "
                                       "sicurezza e la loro rotazione devono restare fra i file di "
                                       "chi usa il programma"));
    return true;
}

bool BackupFolder::ensure(const QString &folder, Error *error)
{
    platform::FileStatus st;
    platform::SystemError err;
    // The application folder above it was checked by the caller.
    if (!platform::statusOf(folder, false, &st, &err) && err.isMissing()
        && !platform::makeFolder(folder, &err)) {
        return failWith(error, ErrorCode::FolderUnusable, WorkbookFile::displayName(folder),
                        QStringLiteral("non si può creare (%1)").arg(err.text()));
    }
    return check(folder, error);
}

QString BackupFolder::backUp(const QString &path, const QByteArray &bytes, const QString &folder,
                             const QDateTime &now, Error *error)
{
    const auto failed = [&] {
        failWith(error, ErrorCode::BackupFailed, WorkbookFile::displayName(path),
                 WorkbookFile::displayName(folder));
        return QString();
    };
    platform::FileStatus st;
    platform::SystemError err;
    // An unreadable status gives BackupFailed, naming the workbook and the folder. The refusals
    // inside check() give FolderUnusable instead.
    if (!platform::statusOf(folder, false, &st, &err))
        return failed();
    if (!check(folder, error))
        return QString();
    platform::OpenFolder held(folder);
    if (!held.isOpen())
        return failed();

    const QFileInfo source(path);
    std::vector<Copy> copies
        = ourCopies(held, WorkbookFile::datedNames(source.completeBaseName(), source.suffix()));
    // The new copy is the newest whatever the clock says: later than every copy already there, by a
    // whole second so that file systems with coarse times keep the order too.
    qint64 made = now.toMSecsSinceEpoch() * 1000000;
    for (const Copy &c : copies)
        made = std::max(made, c.madeNs + 1000000000);
    // The writer reports success only when write() took every byte.
    const auto theBytes
        = [&bytes](QIODevice *device, Error *) { return device->write(bytes) == bytes.size(); };
    const QString copy = WorkbookFile::writeDated(folder, source.completeBaseName(), source.suffix(), now,
                                                  theBytes, nullptr, made);
    if (copy.isEmpty())
        return failed();
    // The new copy is counted toward Kept, and because it has the largest time it is never among
    // those removed.
    copies.push_back({QFileInfo(copy).fileName(), made});

    std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) {
        // Equal times are ordered by name, so the same copies are removed on every run.
        return a.madeNs != b.madeNs ? a.madeNs < b.madeNs : a.name < b.name;
    });
    // Removes the oldest copies, those before the last Kept. Writing the test as i + Kept < size
    // keeps size − Kept from wrapping around when there are fewer than Kept copies.
    for (size_t i = 0; i + Kept < copies.size(); ++i)
        held.remove(copies[i].name);
    return copy;
}

} // namespace gestione
