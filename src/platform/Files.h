#pragma once

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace gestione::platform {

enum class FileKind { Regular, Folder, Link, Fifo, Device, Socket, Other };

// What a name is and which file it leads to.
struct FileStatus
{
    FileKind kind = FileKind::Other;
    quint64 device = 0, inode = 0; // together, which file it is
    qint64 size = 0;
    qint64 modifiedNs = 0; // since 1970
    int nameCount = 0;     // hard links
    bool ownedByUs = false;
    int permissions = 0; // the mode bits, handed back to createPrivate/setPermissions
};

// The status of the file a name leads to, or with `followLinks` false of the name itself (a link is
// then FileKind::Link). False with the system's error code in *error.
bool statusOf(const QString &path, bool followLinks, FileStatus *status, int *error);
// This process may write the file, or create and remove files in the folder.
bool mayWrite(const QString &path, int *error);
bool mayWriteInFolder(const QString &folder, int *error);

// The system's error codes the callers tell apart.
bool isMissingError(int error);
bool isExistsError(int error);

void removeFile(const QString &path);
// Writes all of `data` to the process's standard output, waiting while a pipe is full; false with
// the system's error code in *error.
bool writeToStandardOutput(QByteArrayView data, int *error);
// `from` takes the name `to`, replacing what had it.
bool renameOver(const QString &from, const QString &to, int *error);
// `from` takes the name `to` only when nothing has it yet (isExistsError when something has).
bool renameWithoutReplacing(const QString &from, const QString &to, int *error);
// Makes a rename or a new name in the folder last across a power cut.
void syncFolder(const QString &folder);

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
