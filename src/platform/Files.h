#pragma once

#include "SystemError.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <vector>

namespace gestione::platform {

enum class FileKind { Regular, Folder, Link, Fifo, Device, Socket, Other };

// Which file a name or an open file leads to: the same through every name of one file, another for any
// other file, a copy included. It is only ever compared (on Linux it is the device and the inode, on
// Windows the volume's serial number and the file's 128-bit ID).
class FileIdentity
{
public:
    FileIdentity() = default;
    // For the system's side of the seam.
    FileIdentity(quint64 volume, quint64 high, quint64 low)
        : m_parts{volume, high, low}
        , m_known(true)
    { }

    bool isKnown() const { return m_known; }
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;

private:
    std::array<quint64, 3> m_parts{};
    bool m_known = false;
};

// What a name is and which file it leads to.
struct FileStatus
{
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    qint64 size = 0;
    qint64 modifiedNs = 0; // since 1970
    int nameCount = 0;     // hard links
    bool isUsers = false;  // belongs to the user running the program
    // Who may do what with it, in the system's own terms: only handed to a file that takes its place
    // (see TemporaryFile).
    quint32 systemAccess = 0;
};

// The status of the file a name leads to, or with `followLinks` false of the name itself (a symbolic
// link or a junction is then FileKind::Link; a cloud placeholder is the file it stands for).
bool statusOf(const QString &path, bool followLinks, FileStatus *status, SystemError *error);
// This process may write the file, or create and remove files in the folder.
bool mayWrite(const QString &path, SystemError *error);
bool mayWriteInFolder(const QString &folder, SystemError *error);

void removeFile(const QString &path);
// Writes all of `data` to the process's standard output, waiting while a pipe is full.
bool writeToStandardOutput(QByteArrayView data, SystemError *error);

// A folder held open, never through a link in its place: what is done inside it stays inside it.
class OpenFolder
{
public:
    struct Entry
    {
        QString name;
        FileStatus status; // of the name itself, links not followed
    };

    explicit OpenFolder(const QString &path);
    ~OpenFolder();
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    bool isOpen() const { return m_handle >= 0; }
    std::vector<Entry> entries() const;
    void remove(const QString &name);

private:
    qintptr m_handle = -1;
};

} // namespace gestione::platform
