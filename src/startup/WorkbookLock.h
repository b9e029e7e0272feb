#pragma once

#include "Error.h"
#include "LockFileFormat.h"
#include "NativePath.h"
#include "OpenFile.h"

#include <QByteArray>
#include <QString>

namespace gestione {

// Keeps other copies of this program, LibreOffice and Excel away from the workbook while we run.
//
// The lock is LibreOffice's own lock file beside the workbook (".~lock.Gestione.xls#"), written in
// its format so that LibreOffice warns whoever opens the workbook meanwhile, and held with the
// platform's lock (flock(), or LockFileEx past the end on Windows) so that another copy of this program
// sees a live holder. The entry names this computer and our
// process id: a copy that crashed leaves a file nobody holds, which the next start takes over. A lock
// file that says nothing usable is, as LibreOffice has it, someone else's lock whose owner is unknown;
// only an empty one of our own user (a copy of ours that crashed while writing it) is taken over.
//
// The lock is per workbook, not per name: the lock file goes beside the workbook where it really is
// (through linked files and folders), and the workbook itself, held by the session (WorkbookHandle),
// is locked as well, which a copy reaching it by another name (a hard link, a bind mount) meets.
// Either way the refusal says, when the system tells, which process holds it and through which name.
class WorkbookHandle;

class WorkbookLock
{
public:
    enum class Holder {
        Us,            // acquired: the lock is ours
        OurCopy,       // another copy of this program on this computer
        OtherComputer, // a copy of this program elsewhere, or one we cannot check
        LibreOffice,   // LibreOffice's lock file (or one we cannot read), or a lock on the workbook itself
        Excel,         // Excel's owner file "~$Gestione.xls"
        Unusable,      // the lock file cannot be made; the error says why (LockUnusable)
    };

    explicit WorkbookLock(const QString &workbookPath);
    ~WorkbookLock();
    WorkbookLock(const WorkbookLock &) = delete;
    WorkbookLock &operator=(const WorkbookLock &) = delete;

    // Takes the lock for the workbook held in `book`, which stays open as long as the lock.
    Holder acquire(WorkbookHandle *book, Error *error = nullptr);
    // For a workbook that another program keeps us from opening (on Windows, its share mode): which
    // program, as far as the files beside the workbook say (Excel's owner file, LibreOffice's lock
    // file); holderText() says it.
    Holder heldByAnotherProgram();
    // Removes our lock file and lets go of it (the workbook's own lock goes with its handle); harmless
    // when not held.
    void release();
    bool isHeld() const { return m_lockFile.isOpen(); }
    // After acquire() found a holder: one Italian sentence on which lock it is and, when the lock
    // says, whose.
    QString holderText() const { return m_holderText; }
    // Removes the lock file that this process holds, if any; safe in a signal handler.
    static void removeHeldLockFile() noexcept;

    QString lockFilePath() const;
    QString excelOwnerFilePath() const;

    using Entry = LockFileFormat::Entry;
    static Entry ownEntry();

private:
    Holder heldBy(Holder holder, const QString &text);
    Holder unusable(const QString &why, Error *error);
    // The steps of acquire(), in order; each returns Holder::Us while nobody else is found to hold it.
    Holder excelOwnerFileHolds();
    Holder takeLockFile(Error *error);
    Holder takeOver(platform::OpenFile &file, bool writable, const QString &lockName, Error *error);
    Holder lockWorkbook(WorkbookHandle *book);

    QString m_path;
    QString m_holderText;
    platform::NativePath m_nativeLockPath; // for removeHeldLockFile()
    platform::OpenFile m_lockFile;
};

} // namespace gestione
