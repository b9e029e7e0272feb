#pragma once

#include "Files.h"

#include <QIODevice>
#include <QString>

namespace gestione::platform {

class OpenFile;

// A new file being written in a folder, as the device that the workbook's bytes go to: each write goes
// to the system at once, as the bytes are (no C runtime in between, no translation of line ends), and
// the first write the system refuses keeps its error. Nobody else may open it while it is written; it
// takes its name whole, flushed to the disk itself, or goes away.
//
// While it is written it is either unnamed, so that a process killed halfway leaves nothing (see
// leavesNothingIfKilled()), or named `leftoverName` followed by a dot and six characters of our choice,
// which the next write of its kind clears. A file that never takes its name goes with the object.
class TemporaryFile : public QIODevice
{
public:
    enum class Purpose {
        NewName, // it will take a name nothing has (takeName)
        Replace, // it will take the place of a file (replace)
    };

    // Made at once in `folder`, readable and writable by its owner alone, or with `replaced`'s access
    // when it is to take that file's place; isOpen() false with *error when it cannot be made.
    TemporaryFile(const QString &folder, const QString &leftoverName, Purpose purpose, SystemError *error,
                  const FileStatus *replaced = nullptr);
    ~TemporaryFile() override;
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // A process killed while writing it leaves nothing of it: true on Linux for a new name where the
    // file system can make a file without a name (O_TMPFILE), and on Windows (a file to be deleted when
    // closed until it takes its name); else the named file stays until the next write clears it.
    bool leavesNothingIfKilled() const { return m_vanishes; }
    // The first write the system refused; none while all went well.
    SystemError writeError() const { return m_writeError; }

    // Everything written is on the disk itself; with `modifiedNs` (not negative) as its modification
    // time. *status is the file now.
    bool finish(FileStatus *status, SystemError *error, qint64 modifiedNs = -1);
    // Takes `path` only when nothing has it (SystemError::isExists when something does), the folder
    // synced. After a refusal it can try another name.
    bool takeName(const QString &path, SystemError *error);
    // Takes the place of `target` in one step that a power cut cannot split (the folder synced), or
    // takes the name when nothing has it. `held` is the file at `target` that this process holds, if
    // any: where the system will not replace a file that is held (Windows), it is closed for the
    // replace. On Windows a file that another program holds for a moment (an antivirus, an indexer, a
    // sync client) is tried again for about two seconds. On failure `target` is as it was.
    bool replace(const QString &target, OpenFile *held, SystemError *error);

    // The engine may go back to fill in what it knows last.
    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    void discard();
    // Six letters or digits after the leftover name.
    static QString leftoverSuffix();

    QString m_folder;
    QString m_path; // its name while written; empty when it has none
    qintptr m_handle = -1;
    bool m_vanishes = false;
    bool m_done = false;
    SystemError m_writeError;
    qint64 m_size = 0; // how far it has been written
};

} // namespace gestione::platform
