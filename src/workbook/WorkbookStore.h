#pragma once

#include "CellValue.h"
#include "CsvExport.h"
#include "Error.h"
#include "WorkbookFile.h"
#include "WorkbookHandle.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace gestione {

namespace xls {
class Workbook;
}

using xls::CellValue;

// The one layer through which the screens and the start-up read and write the workbook: the open
// workbook with its file and password, cells by sheet name and address ("B2", "IV1") or by row and
// column (from 1, as in the sheet). It never has a window. Failures come back as false or an empty
// value with the Italian reason in *error; nothing throws.
class WorkbookStore
{
public:
    WorkbookStore();
    ~WorkbookStore();
    WorkbookStore(const WorkbookStore &) = delete;
    WorkbookStore &operator=(const WorkbookStore &) = delete;

    // True for 1 to 15 UTF-16 code units (xls::passwordFits), as Excel and LibreOffice count them.
    static bool isValidPassword(const QString &password);

    // Opens a password-protected file in place of any workbook open before, holding it for the
    // session (see WorkbookHandle). The file is not touched. The password is checked here, where it
    // enters the workbook layer (InvalidPassword).
    bool open(const QString &path, const QString &password, Error *error = nullptr);
    // The same with a file the caller opened (and may have locked); it is read from the start, and
    // kept for the saves.
    bool open(std::shared_ptr<WorkbookHandle> file, const QString &password, Error *error = nullptr);
    bool isOpen() const { return m_book != nullptr; }
    // The open workbook's file, absolute; empty when none is open.
    QString path() const { return m_path; }

    QStringList sheetNames() const;
    bool hasSheet(const QString &name) const;
    // Adds a worksheet after the last sheet.
    bool addSheet(const QString &name, Error *error = nullptr);
    bool selectSheet(const QString &name, Error *error = nullptr);
    QString activeSheetName() const;

    CellValue cell(const QString &sheet, const QString &address, Error *error = nullptr) const;
    CellValue cell(const QString &sheet, int row, int column, Error *error = nullptr) const;
    // The cell as text: an empty cell gives "".
    QString text(const QString &sheet, const QString &address, Error *error = nullptr) const;
    bool setCell(const QString &sheet, const QString &address, const CellValue &value,
                 Error *error = nullptr);
    bool setCell(const QString &sheet, int row, int column, const CellValue &value, Error *error = nullptr);
    bool setText(const QString &sheet, const QString &address, const QString &text, Error *error = nullptr);

    // Text format "@" on whole columns: "H" or "H:J".
    bool setColumnsTextFormat(const QString &sheet, const QString &columns, Error *error = nullptr);
    bool isColumnTextFormat(const QString &sheet, const QString &column) const;
    // Freezes the panes above the given row (2: row 1 stays in place).
    bool freezePanesAtRow(const QString &sheet, int row, Error *error = nullptr);
    int frozenRows(const QString &sheet) const;
    // Fits the columns of the used area of every worksheet to their contents.
    void autoFitUsedColumns();
    // From 1; 0 for an empty sheet.
    int lastUsedRow(const QString &sheet) const;
    int lastUsedColumn(const QString &sheet) const;
    // The sheet as CSV (see writeSheetCsv), handed to `sink` a piece at a time. False with NoSuchSheet
    // in *error, or with no error when the sink refused a piece (the sink knows why).
    bool writeCsv(const QString &sheet, const CsvSink &sink, Error *error = nullptr) const;

    // Writes the workbook over its file (WorkbookFile::write), without questions; on failure the file
    // and the workbook in memory stay as they were. With a backup folder set, the file as it is on
    // disk (read through the file held) is first copied there; when that copy fails nothing is written.
    // Running out of memory is an error like the others (OutOfMemory), here and in open(). Only the file that
    // was opened is written over: when the name no longer leads to it as it was (see
    // WorkbookHandle::changedSince), nothing is written there and the workbook is kept beside it under a new
    // name (WorkbookChanged, whose text says why and where; WriteFailed when even that could not be written).
    bool save(Error *error = nullptr);
    // Backups into this folder (see BackupFolder::backUp).
    void setBackupFolder(const QString &folder);
    // Lets the workbook go without saving it.
    void close();

private:
    xls::Workbook *book(Error *error) const;
    int sheetIndex(const QString &sheet, Error *error) const;
    bool keepAside(const QString &why, Error *error);

    std::unique_ptr<xls::Workbook> m_book;
    std::shared_ptr<WorkbookHandle> m_file;
    QString m_path;
    QString m_password;
    QString m_backupFolder;
};

} // namespace gestione
