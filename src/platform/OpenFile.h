#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "Files.h"

namespace gestione::platform {

// A file held open by this process, closed with the object: the workbook held for a session and the
// lock files beside it.
class OpenFile
{
public:
    enum class Status {
        Opened,
        Exists,  // createNew: something has that name already
        Missing, // nothing has that name
        IsLink,  // the name is a symbolic link, which is never followed
        InUse,   // another program keeps us out (on Windows its share mode: Excel, LibreOffice)
        Failed,  // the system refused; the SystemError says why
    };

    OpenFile() = default;
    ~OpenFile();
    OpenFile(OpenFile &&other) noexcept;
    OpenFile &operator=(OpenFile &&other) noexcept;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    // A new file for reading and writing (readable by all), never over an existing name or a link.
    static OpenFile createNew(const QString &path, Status *status, SystemError *error);
    // An existing file, never through a link at the last step and without waiting on what is not a
    // plain file (a FIFO); for writing when it may be, else for reading (*writable says which).
    static OpenFile openExisting(const QString &path, bool *writable, Status *status, SystemError *error);
    // For reading, through links, without waiting, sharing it with everybody; closed when it cannot be
    // opened.
    static OpenFile openForReading(const QString &path, SystemError *error = nullptr);
    // A file held for a session, through links and without waiting: for writing when it may be, else
    // for reading with *notWritable saying why not (none when writable); while it is open no other
    // program may open it for writing (on Windows its share mode, as Excel and LibreOffice hold what
    // they open). Readers are let in, and so are renames, so that the file can be replaced. InUse when
    // another program holds it so already.
    static OpenFile openToHold(const QString &path, Status *status, SystemError *error,
                               SystemError *notWritable);

    bool isOpen() const { return m_handle >= 0; }
    void close();
    // Closes it and says whether the system reported a late write error.
    bool closeChecked(SystemError *error);

    bool status(FileStatus *status, SystemError *error) const;
    // Reads from `offset`, whatever was read before; the count, 0 at the end, -1 with *error.
    qint64 readAt(qint64 offset, char *data, qint64 size, SystemError *error) const;

    bool isRegularFile() const;
    qint64 size() const;
    // Belongs to the user this process runs as.
    bool isUsers() const;
    // The owner's user name; empty when it cannot be told.
    QString ownerName() const;
    // The name still leads to this very file.
    bool isAt(const QString &path) const;

    // Up to `max` bytes from the start.
    QByteArray readStart(qint64 max) const;
    // The whole content replaced by `bytes`, not synced (a lock file only matters while we run).
    bool replaceContents(const QByteArray &bytes, SystemError *error);

    // An exclusive lock among the copies of this program, held until the file is closed, without
    // waiting; false when another open file holds one. It keeps nobody from reading or writing the
    // contents.
    bool tryLock();
    // The process holding such a lock on this file; -1 when none is known (Windows never says).
    qint64 lockHolder() const;
    // The name under which process `pid` has this file open, as that process sees it; empty when it
    // cannot be told (another user's process, or Windows).
    QString pathInProcess(qint64 pid) const;
    // Another program holds a lock on a part of the file (LibreOffice on Linux, with its file locking
    // on). On Windows such a program keeps us from opening it at all (Status::InUse).
    bool isLockedByAnotherProgram() const;

private:
    // The Status of a failed open.
    static Status statusOf(const SystemError &error);

    explicit OpenFile(qintptr handle)
        : m_handle(handle)
    { }
    qintptr m_handle = -1;
};

} // namespace gestione::platform
