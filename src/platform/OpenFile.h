#pragma once

#include <QByteArray>
#include <QString>

#include "Files.h"

class QFile;

namespace gestione::platform {

// A file held open by this process, closed with the object; what the lock on a workbook needs of it.
class OpenFile
{
public:
    enum class Status {
        Opened,
        Exists,  // createNew: something has that name already
        Missing, // nothing has that name
        IsLink,  // the name is a symbolic link, which is never followed
        Failed,  // the system refused; *error says why
    };

    OpenFile() = default;
    ~OpenFile();
    OpenFile(OpenFile &&other) noexcept;
    OpenFile &operator=(OpenFile &&other) noexcept;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    // A new file for reading and writing (readable by all), never over an existing name or a link.
    static OpenFile createNew(const QString &path, Status *status, int *error);
    // An existing file, never through a link at the last step and without waiting on what is not a
    // plain file (a FIFO); for writing when it may be, else for reading (*writable says which).
    static OpenFile openExisting(const QString &path, bool *writable, Status *status, int *error);
    // A new file readable and writable by its owner only, never over an existing name or a link.
    static OpenFile createPrivate(const QString &path, int *error);
    // For reading, through links, without waiting; closed when it cannot be opened.
    static OpenFile openForReading(const QString &path, int *error = nullptr);

    bool isOpen() const { return m_handle >= 0; }
    void close();
    // Closes it and says whether the system reported a late write error.
    bool closeChecked(int *error);

    bool status(FileStatus *status, int *error) const;
    // Reads at the current position; the count, 0 at the end, -1 with *error.
    qint64 read(char *data, qint64 size, int *error);
    // `file` writes into this file (which stays open here).
    bool openIn(QFile *file) const;
    void setPermissions(int permissions);
    // Flushed to the disk itself.
    bool sync(int *error);

    bool isRegularFile() const;
    qint64 size() const;
    // Owned by the user this process runs as.
    bool isOwnedByUs() const;
    // The owner's user name; empty when it cannot be told.
    QString ownerName() const;
    // The name still leads to this very file.
    bool isAt(const QString &path) const;

    // Up to `max` bytes from the start.
    QByteArray readStart(qint64 max) const;
    // The whole content replaced by `bytes`, not synced (a lock file only matters while we run).
    bool replaceContents(const QByteArray &bytes, int *error);

    // An exclusive advisory lock, held until the file is closed, without waiting; false when another
    // open file holds one.
    bool tryLock();
    // The process holding an advisory lock on this file; -1 when none is known.
    qint64 lockHolder() const;
    // The name under which process `pid` has this file open, as that process sees it; empty when it
    // cannot be told (another user's process).
    QString pathInProcess(qint64 pid) const;

private:
    // The Status of a failed open, from its error code.
    static Status statusOf(int error);

    explicit OpenFile(qintptr handle)
        : m_handle(handle)
    { }
    qintptr m_handle = -1;
};

// Another program holds a lock on a part of the file (LibreOffice, with its file locking on).
bool isLockedByAnotherProgram(const QString &path);

// Safe in a signal handler, on a path already encoded for the system.
void removeFileNow(const char *nativePath) noexcept;
// Removes it only when it is an empty regular file of our user's; safe in a signal handler.
void removeEmptyFileOfOursNow(const char *nativePath) noexcept;

} // namespace gestione::platform
