#pragma once

#include "WorkbookFile.h"
#include "XlsError.h"
#include "XlsWorkbook.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace gestione {

// Our in-process spreadsheet application: it holds the open workbooks, the active one,
// and writes them back to their files. It never has a window.
class SpreadsheetHost
{
public:
    SpreadsheetHost();
    ~SpreadsheetHost();
    SpreadsheetHost(const SpreadsheetHost &) = delete;
    SpreadsheetHost &operator=(const SpreadsheetHost &) = delete;

    bool isVisible() const { return false; }
    void setVisible(bool) { }
    bool displayAlerts() const { return m_displayAlerts; }
    void setDisplayAlerts(bool on) { m_displayAlerts = on; }

    // Opens a password-protected file; it becomes the active workbook. The file is not touched. The
    // password is checked here, where it enters the workbook layer (InvalidPassword).
    bool open(const QString &path, const QString &password, xls::Error *error);
    // By file name ("Gestione.xls"), without case; nullptr when no such workbook is open.
    xls::Workbook *workbook(const QString &name) const;
    xls::Workbook *activeWorkbook() const;
    QString activeWorkbookPath() const;
    QStringList workbookNames() const;

    // Writes the active workbook over its file (WorkbookFile::write); on failure the file and the
    // workbook in memory stay as they were. With a backup folder set, the file as it is on disk is
    // first copied there; when that copy fails nothing is written. Running out of memory is an
    // error like the others (OutOfMemory), here and in open().
    // Only the file that was opened is written over: when the name no longer leads to it as it was
    // (see WorkbookFile::changedSince), nothing is written there and the workbook is kept beside
    // it under a new name (WorkbookChanged, whose text says why and where; WriteFailed when even
    // that could not be written).
    bool save(xls::Error *error);
    // Backups into this folder (see BackupFolder::backUp).
    void setBackupFolder(const QString &folder);
    QString backupFolder() const { return m_backupFolder; }
    // Closes the active workbook without saving it.
    void close();
    // Closes everything.
    void quit();

private:
    struct Open
    {
        QString path;
        QString password;
        std::unique_ptr<xls::Workbook> book;
        WorkbookFile::Seen seen; // the file as it was read, then as we last wrote it
    };
    bool keepAside(const Open &o, const QString &why, xls::Error *error);

    std::vector<Open> m_open;
    int m_active = -1;
    bool m_displayAlerts = true;
    QString m_backupFolder;
};

} // namespace gestione
