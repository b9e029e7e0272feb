#pragma once

#include "Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include <functional>

class QIODevice;

namespace gestione {

namespace xls {
class Workbook;
}

// The workbook's file on disk: read with care, checked for writing, backed up, written atomically and
// created. Nothing here keeps state; every failure comes back as an Italian Error.
class WorkbookFile
{
public:
    // The largest file read. A sheet holds at most 65,536 rows of 256 cells and the shortest cell
    // record takes 10 bytes, so one sheet filled to its last cell is 160 MB; 256 MB leaves room for
    // the strings and the other sheets of a real workbook and is 8 times a full Anagrafe (65,535
    // members, 30 MB), while a read (the file, its streams, the sheets) stays within a few times that.
    static constexpr qint64 MaxSize = qint64(256) << 20;

    // A file as it was seen when it was read: which file it is and how it was then, so that a save
    // can tell that the name still leads to it.
    struct Fingerprint
    {
        bool valid = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, modifiedNs = 0;
        // The name was a symbolic link to the file: that link itself, and where the file is.
        bool viaLink = false;
        quint64 linkDevice = 0, linkInode = 0;
        QString realPath;
    };

    // The file can be read: a regular file (a link to one is fine), opened without waiting, at most
    // MaxSize. FileMissing only when nothing at all has that name.
    static bool check(const QString &path, Error *error);
    // Its bytes, after the same checks; *seen (when given) is the file they were read from.
    static bool read(const QString &path, QByteArray *bytes, Error *error, Fingerprint *seen = nullptr);
    // Why the name no longer leads to the file seen, as it was (deleted, renamed, another file or a
    // link in its place, changed by another program, given a second name); empty when it does.
    static QString changedSince(const QString &path, const Fingerprint &seen);
    // How many names (hard links) the file has; 0 when it cannot be looked at.
    static int nameCount(const QString &path);
    // Whether a save can write the file, replace it in its folder and back it up into backupFolder
    // (none when empty): NotWritable names the first place that refuses.
    static bool checkWritable(const QString &path, const QString &backupFolder, Error *error);

    // Writes the workbook over the file: into a new file of ours beside it (see temporaryPrefix),
    // flushed and synced, renamed over it, the folder synced. A new file is readable and writable by
    // its owner only; an existing one keeps its permissions. A name that is a link to a file is
    // written at the file. With `expected`, the name must still lead to that file as it was, checked
    // again just before the rename; *written is then the new file. On failure the file is as it was,
    // and nothing of ours is left beside it.
    static bool write(const xls::Workbook &book, const QString &path, const QString &password, Error *error,
                      const Fingerprint *expected = nullptr, Fingerprint *written = nullptr);
    // Keeps the workbook beside the file as "<name>_non_salvato_AAAA-MM-GG_hh-mm-ss.<ext>" (see
    // writeDated); returns its path, empty on failure.
    static QString keepAside(const xls::Workbook &book, const QString &path, const QString &password,
                             Error *error);

    // What a write puts into the file: false with the reason in *error, or with none when the device
    // failed (its reason is then the system's).
    using Content = std::function<bool(QIODevice *device, Error *error)>;
    // Writes `content` as write() does, into a new file in `folder` named for `when`
    // ("<base>_AAAA-MM-GG_hh-mm-ss.<suffix>", see datedName), never over an existing file: when the
    // name is taken, the first free one of "..._2.<suffix>", "..._3.<suffix>" and on. Readable and
    // writable by its owner only; with `modifiedNs` (not negative) as its modification time from the
    // moment it has its name. Returns its path; empty with WriteFailed on failure, nothing left. What a
    // write killed before its rename left of ours in the folder goes first.
    static QString writeDated(const QString &folder, const QString &base, const QString &suffix,
                              const QDateTime &when, const Content &content, Error *error,
                              qint64 modifiedNs = -1);
    // The n-th name writeDated() tries (n = 1 has no number); every one of them matches datedNames().
    static QString datedName(const QString &base, const QDateTime &when, const QString &suffix, int n = 1);
    static QRegularExpression datedNames(const QString &base, const QString &suffix);
    // The names of our own files being written start with this, then the file's name (without its
    // date, for writeDated) and six characters of our choice: ".~salvataggio.Gestione.xls.Ab12Cd". A
    // write killed before its rename leaves one; the next of its kind in that folder removes those and
    // nothing else.
    static inline const QString TemporaryPrefix = QStringLiteral(".~salvataggio.");
    // A new workbook with one empty sheet Foglio1; never over an existing file.
    static bool create(const QString &path, const QString &password, Error *error);

    // The path as the office reads it in messages.
    static QString displayName(const QString &path);
    // An errno value in Italian; an unknown one keeps the system's text after ours.
    static QString reason(int err);
};

} // namespace gestione
