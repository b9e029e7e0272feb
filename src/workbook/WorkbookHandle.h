#pragma once

#include "Error.h"
#include "Files.h"
#include "OpenFile.h"

#include <QByteArray>
#include <QString>

namespace gestione {

// The workbook's file, opened once by its name and held: every question about it (what it is, which
// file, how many names, whether we may write it, the lock among our copies, its bytes) is asked of this
// one handle rather than of the name again, so that nothing can change between the looks. The save
// checks the name against it and replaces the file through it (WorkbookFile::write), then holds the
// new file. While held for a session no other program may open the file for writing where the system
// lets us say so (Windows), as Excel and LibreOffice hold theirs.
class WorkbookHandle
{
public:
    enum class Use {
        Session, // held, for writing when it may be
        Reading, // read once and let go, shared with everybody (the export)
    };

    WorkbookHandle() = default;
    WorkbookHandle(const WorkbookHandle &) = delete;
    WorkbookHandle &operator=(const WorkbookHandle &) = delete;

    // A regular file (a name that links to one is fine), opened without waiting and at most
    // WorkbookFile::MaxSize. FileMissing only when nothing at all has the name; FileHeldElsewhere
    // when another program keeps us out.
    bool open(const QString &path, Use use, Error *error);
    bool isOpen() const { return m_file.isOpen(); }
    void close();
    // The name it was opened by, absolute.
    QString path() const { return m_path; }
    // Where the file really is: the name, or the file a link leads to.
    QString realPath() const { return m_realPath; }

    // Opened for writing; else *why says why not.
    bool isWritable(platform::SystemError *why = nullptr) const;
    int nameCount() const;
    // All its bytes (read from the start whatever was read before), within WorkbookFile::MaxSize.
    bool read(QByteArray *bytes, Error *error) const;

    // The lock among the copies of this program (see platform::OpenFile::tryLock), kept on the file
    // that replaces this one at a save.
    bool tryLock();
    const platform::OpenFile &file() const { return m_file; }

    // Why the name no longer leads to the file held as it was when it was read or last written
    // (deleted, renamed, another file or a link in its place, changed by another program, given a
    // second name); empty when it does.
    QString changedSince() const;

    // For the save: the held file, which the replace may have to let go of, and then the file that
    // took its place, held in its stead.
    platform::OpenFile *heldForReplace() { return &m_file; }
    void holdReplacement(const platform::FileStatus &written);

private:
    // Held, with the lock taken again when it was ours.
    bool hold(platform::SystemError *error);

    QString m_path, m_realPath;
    Use m_use = Use::Reading;
    platform::OpenFile m_file;
    platform::SystemError m_notWritable;
    bool m_locked = false;
    // The file as read or last written, and the name's own entry when it is a link.
    platform::FileStatus m_seen;
    bool m_viaLink = false;
    platform::FileIdentity m_link;
};

} // namespace gestione
