#pragma once

#include "XlsError.h"

#include <QByteArray>
#include <QString>

namespace gestione {

namespace xls {
class Workbook;
}

// The workbook's file on disk: read with care, checked for writing, backed up, written atomically and
// created. Nothing here keeps state; every failure comes back as an Italian xls::Error.
class WorkbookFile
{
public:
    // The largest file read. A sheet holds at most 65,536 rows of 256 cells and the shortest cell
    // record takes 10 bytes, so one sheet filled to its last cell is 160 MB; 256 MB leaves room for
    // the strings and the other sheets of a real workbook and is 8 times a full Anagrafe (65,535
    // members, 30 MB), while a read (the file, its streams, the sheets) stays within a few times that.
    static constexpr qint64 MaxSize = qint64(256) << 20;

    // The file can be read: a regular file (a link to one is fine), opened without waiting, at most
    // MaxSize. FileMissing only when nothing at all has that name.
    static bool check(const QString &path, xls::Error *error);
    // Its bytes, after the same checks.
    static bool read(const QString &path, QByteArray *bytes, xls::Error *error);
    // Whether a save can write the file, replace it in its folder and back it up into backupFolder
    // (none when empty): NotWritable names the first place that refuses.
    static bool checkWritable(const QString &path, const QString &backupFolder, xls::Error *error);

    // Writes the workbook over the file: beside it, flushed and synced, renamed over it, the folder
    // synced. A new file is readable and writable by its owner only; an existing one keeps its
    // permissions. On failure the file is as it was.
    static bool write(const xls::Workbook &book, const QString &path, const QString &password,
                      xls::Error *error);
    // A new workbook with one empty sheet Foglio1; never over an existing file.
    static bool create(const QString &path, const QString &password, xls::Error *error);

    // The path as the office reads it in messages.
    static QString displayName(const QString &path);
    // An errno value in Italian; an unknown one keeps the system's text after ours.
    static QString reason(int err);
};

} // namespace gestione
