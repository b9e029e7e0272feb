#pragma once

#include "Error.h"
#include "Files.h"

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

class WorkbookHandle;

// The workbook's file on disk: read with care, checked for writing, backed up, written atomically and
// created. Nothing here keeps state (the file held for a session is a WorkbookHandle); every failure
// comes back as an Italian Error.
class WorkbookFile
{
public:
    // The largest file read. A sheet holds at most 65,536 rows of 256 cells and the shortest cell
    // record takes 10 bytes, so one sheet filled to its last cell is 160 MB; 256 MB leaves room for
    // the strings and the other sheets of a real workbook and is 8 times a full Anagrafe (65,535
    // members, 30 MB), while a read (the file, its streams, the sheets) stays within a few times that.
    static constexpr qint64 MaxSize = qint64(256) << 20;

    // Its bytes, opened and read as WorkbookHandle does and let go.
    static bool read(const QString &path, QByteArray *bytes, Error *error);
    // How many names (hard links) the file has; 0 when it cannot be looked at.
    static int nameCount(const QString &path);
    // Whether a save can write the held file, replace it in its folder and back it up into
    // backupFolder (none when empty): NotWritable names the first place that refuses.
    static bool checkWritable(const WorkbookHandle &held, const QString &backupFolder, Error *error);

    // Writes the workbook over the held file: into a new file of ours beside it (see TemporaryPrefix),
    // synced, put in its place in one step, the folder synced; a name that is a link is written at
    // the file it leads to, which keeps the link. The name must still lead to the held file as it
    // was, checked again just before the replace (WorkbookChanged otherwise, nothing written); the
    // new file keeps the old one's access and is held in its stead. On failure the file is as it was.
    static bool write(const xls::Workbook &book, WorkbookHandle &held, const QString &password, Error *error);
    // The same for a file that is not held: a new workbook (readable and writable by its owner
    // only), or over an existing one.
    static bool write(const xls::Workbook &book, const QString &path, const QString &password, Error *error);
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
    // moment it has its name. Returns its path; empty with WriteFailed on failure, nothing left. Where
    // the system can write a file without a name (see platform::TemporaryFile) a write killed halfway
    // leaves nothing; elsewhere what it left of ours in the folder goes first.
    static QString writeDated(const QString &folder, const QString &base, const QString &suffix,
                              const QDateTime &when, const Content &content, Error *error,
                              qint64 modifiedNs = -1);
    // The n-th name writeDated() tries (n = 1 has no number); every one of them matches datedNames().
    static QString datedName(const QString &base, const QDateTime &when, const QString &suffix, int n = 1);
    static QRegularExpression datedNames(const QString &base, const QString &suffix);
    // The names of our own files being written start with this, then the file's name (without its
    // date, for writeDated) and six characters of our choice: ".~salvataggio.Gestione.xls.Ab12Cd". A
    // write killed before it took its name may leave one; the next of its kind in that folder removes
    // those and nothing else.
    static inline const QString TemporaryPrefix = QStringLiteral(".~salvataggio.");
    // A new workbook with one empty sheet Foglio1; never over an existing file.
    static bool create(const QString &path, const QString &password, Error *error);

    // The path as the office reads it in messages.
    static QString displayName(const QString &path);
    // "una cartella", "una coda (FIFO)"...: what stands where a file was expected.
    static QString kindText(platform::FileKind kind);
};

} // namespace gestione
