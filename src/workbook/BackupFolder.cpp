#include "BackupFolder.h"

#include "DesktopFolder.h"
#include "WorkbookFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace gestione {

using xls::ErrorCode;

namespace {

struct Copy
{
    QString name;
    qint64 madeNs; // its modification time, in nanoseconds since 1970
};

qint64 nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// What the name is, without following it; errno when nothing can be said.
bool lookWithoutFollowing(const QString &path, struct stat *st, int *err)
{
    if (::lstat(QFile::encodeName(path).constData(), st) == 0)
        return true;
    *err = errno;
    return false;
}

bool ownedByUs(const struct stat &st)
{
    return st.st_uid == ::geteuid();
}

// The folder itself, never what a link in its place points to: -1 when it is not a real folder.
int openRealFolder(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Regular files of this user in the open folder whose names match; links, folders and other
// people's files are not ours whatever their names.
std::vector<Copy> ourCopies(int folderFd, const QRegularExpression &dated)
{
    std::vector<Copy> copies;
    const int listFd = ::dup(folderFd);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return copies;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        struct stat st
        { };
        if (dated.match(name).hasMatch() && ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && ownedByUs(st))
            copies.push_back({name, nanoseconds(st.st_mtim)});
    }
    ::closedir(dir);
    return copies;
}

// The time a copy was made, set on the open file before it takes its name.
void setMadeTime(int fd, qint64 ns)
{
    const timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
    const timespec times[2] = {t, t};
    ::futimens(fd, times);
}

// Readable and writable by its owner only, as the workbook itself.
void keepPrivate(int fd)
{
    ::fchmod(fd, S_IRUSR | S_IWUSR);
}

void closeFolder(int folderFd)
{
    ::close(folderFd);
}

void removeFromFolder(int folderFd, const QString &name)
{
    ::unlinkat(folderFd, QFile::encodeName(name).constData(), 0);
}

} // namespace

bool BackupFolder::check(const QString &folder, xls::Error *error)
{
    const QString name = WorkbookFile::displayName(folder);
    struct stat st
    { };
    int err = 0;
    if (!lookWithoutFollowing(folder, &st, &err))
        return xls::failWith(error, ErrorCode::FolderUnusable, name, WorkbookFile::reason(err));
    if (S_ISLNK(st.st_mode)) {
        const QString target = QDir::toNativeSeparators(QFile::symLinkTarget(folder));
        return xls::failWith(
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
    if (!S_ISDIR(st.st_mode))
        return xls::failWith(error, ErrorCode::FolderUnusable, name,
                             S_ISREG(st.st_mode) ? QStringLiteral("è un file, non una cartella")
                                                 : QStringLiteral("non è una cartella"));
    if (!ownedByUs(st))
        return xls::failWith(error, ErrorCode::FolderUnusable, name,
                             QStringLiteral("appartiene a un altro utente del computer: le copie di "
                                            "sicurezza e la loro rotazione devono restare fra i file di "
                                            "chi usa il programma"));
    return true;
}

bool BackupFolder::ensure(const QString &folder, xls::Error *error)
{
    struct stat st
    { };
    int err = 0;
    // The application folder above it was checked by the caller.
    if (!lookWithoutFollowing(folder, &st, &err) && err == ENOENT && !DesktopFolder::makePath(folder, &err)) {
        return xls::failWith(error, ErrorCode::FolderUnusable, WorkbookFile::displayName(folder),
                             QStringLiteral("non si può creare (%1)").arg(WorkbookFile::reason(err)));
    }
    return check(folder, error);
}

QString BackupFolder::backUp(const QString &path, const QString &folder, const QDateTime &now,
                             xls::Error *error)
{
    const auto failed = [&] {
        xls::failWith(error, ErrorCode::BackupFailed, QDir::toNativeSeparators(path),
                      QDir::toNativeSeparators(folder));
        return QString();
    };
    struct stat st
    { };
    int err = 0;
    if (!lookWithoutFollowing(folder, &st, &err))
        return failed();
    if (!check(folder, error))
        return QString();
    const int folderFd = openRealFolder(folder);
    if (folderFd < 0)
        return failed();

    const QFileInfo source(path);
    const QString base = source.completeBaseName();
    const QRegularExpression dated(
        QStringLiteral("^%1_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\.%2$")
            .arg(QRegularExpression::escape(base), QRegularExpression::escape(source.suffix())));
    std::vector<Copy> copies = ourCopies(folderFd, dated);

    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QDir dir(folder);
    QString name = QStringLiteral("%1_%2.%3").arg(base, stamp, source.suffix());
    for (int n = 2; QFileInfo::exists(dir.filePath(name)) || QFileInfo(dir.filePath(name)).isSymLink(); ++n)
        name = QStringLiteral("%1_%2_%3.%4").arg(base, stamp).arg(n).arg(source.suffix());
    // The new copy is the newest whatever the clock says: later than every copy already there, by a
    // whole second so that file systems with coarse times keep the order too. Set before the copy
    // takes its name, so that no copy is ever seen without it.
    qint64 made = now.toMSecsSinceEpoch() * 1000000;
    for (const Copy &c : copies)
        made = std::max(made, c.madeNs + 1000000000);
    QByteArray bytes;
    QSaveFile out(dir.filePath(name));
    const bool written = WorkbookFile::read(path, &bytes, nullptr) && out.open(QIODevice::WriteOnly)
        && out.write(bytes) == bytes.size() && out.flush();
    if (written) {
        keepPrivate(out.handle());
        setMadeTime(out.handle(), made);
    }
    if (!written || !out.commit()) {
        closeFolder(folderFd);
        return failed();
    }
    copies.push_back({name, made});

    std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) {
        return a.madeNs != b.madeNs ? a.madeNs < b.madeNs : a.name < b.name;
    });
    for (size_t i = 0; i + Kept < copies.size(); ++i)
        removeFromFolder(folderFd, copies[i].name);
    closeFolder(folderFd);
    return dir.filePath(name);
}

} // namespace gestione
