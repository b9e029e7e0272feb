/*
 * Keeps one open workbook together with the held file handle, absolute path and password it was
 * read with. It answers sheet and cell requests by turning a sheet name into an index that must be
 * a worksheet. Opening reads every byte through the handle and loads the encrypted workbook from
 * them. Saving first asks the handle whether the name still leads to the same unchanged file. It
 * then copies the disk bytes to the backup folder when one is set, and writes over the file. If
 * the file changed, the workbook is written beside it under a dated name instead. Running out of
 * memory during open or save becomes an OutOfMemory error.
 */
#include "WorkbookStore.h"

#include "BackupFolder.h"
#include "BiffCrypto.h"
#include "BiffRecords.h"
#include "CsvExport.h"
#include "WorkbookFile.h"
#include "XlsWorkbook.h"

#include <QDateTime>
#include <QFileInfo>

#include <new>

namespace gestione {

WorkbookStore::WorkbookStore() = default;
WorkbookStore::~WorkbookStore() = default;

bool WorkbookStore::isValidPassword(const QString &password)
{
    return !password.isEmpty() && xls::passwordFits(password);
}

bool WorkbookStore::open(const QString &path, const QString &password, Error *error)
{
    // The password is checked before the handle exists, so a bad password never opens or holds the
    // file.
    if (!isValidPassword(password))
        return failWith(error, ErrorCode::InvalidPassword);
    auto file = std::make_shared<WorkbookHandle>();
    // If the read or load fails, the new handle's last owner goes away and the file is let go,
    // while any workbook open before stays.
    return file->open(path, WorkbookHandle::Use::Session, error) && open(std::move(file), password, error);
}

bool WorkbookStore::open(std::shared_ptr<WorkbookHandle> file, const QString &password, Error *error)
{
    const QString name = WorkbookFile::displayName(file->path());
    // The check repeats here because callers can reach this overload with a handle they opened
    // themselves.
    if (!isValidPassword(password))
        return failWith(error, ErrorCode::InvalidPassword);
    try {
        QByteArray bytes;
        if (!file->read(&bytes, error))
            return false;
        std::unique_ptr<xls::Workbook> book = xls::Workbook::load(std::move(bytes), password, error, name);
        if (!book)
            return false;
        // Members are assigned only after load succeeds, so a failed read or load leaves the
        // previous workbook, file, path and password untouched.
        m_book = std::move(book);
        m_path = file->path();
        m_file = std::move(file);
        m_password = password;
    } catch (const std::bad_alloc &) {
        // Allocations for the read buffer and the loaded workbook can throw; catching here keeps
        // the promise that nothing throws.
        return failWith(error, ErrorCode::OutOfMemory, name);
    }
    return true;
}

xls::Workbook *WorkbookStore::book(Error *error) const
{
    // failWith's result is dropped; callers detect the failure by the null pointer.
    if (!m_book)
        failWith(error, ErrorCode::NotOpen);
    return m_book.get();
}

int WorkbookStore::sheetIndex(const QString &sheet, Error *error) const
{
    xls::Workbook *b = book(error);
    if (!b)
        return -1;
    const int i = b->sheetIndex(sheet);
    // A name that exists but is not a worksheet is reported as NoSuchSheet, just like an unknown
    // name.
    if (i < 0 || !b->isWorksheet(i)) {
        failWith(error, ErrorCode::NoSuchSheet, sheet);
        return -1;
    }
    return i;
}

QStringList WorkbookStore::sheetNames() const
{
    QStringList names;
    if (m_book) {
        for (int i = 0; i < m_book->sheetCount(); ++i)
            names << m_book->sheetName(i);
    }
    return names;
}

bool WorkbookStore::hasSheet(const QString &name) const
{
    return m_book && m_book->sheetIndex(name) >= 0;
}

bool WorkbookStore::addSheet(const QString &name, Error *error)
{
    xls::Workbook *b = book(error);
    return b && b->addWorksheet(name, error) >= 0;
}

bool WorkbookStore::selectSheet(const QString &name, Error *error)
{
    const int i = sheetIndex(name, error);
    if (i < 0)
        return false;
    m_book->selectSheet(i);
    return true;
}

QString WorkbookStore::activeSheetName() const
{
    return m_book ? m_book->sheetName(m_book->activeSheet()) : QString();
}

static bool badAddress(Error *error, const QString &address)
{
    return failWith(error, ErrorCode::InvalidAddress, address);
}

// Row and column as the sheet counts them, from 1.
static bool inSheet(int row, int column)
{
    // Both limits are inclusive and counted from 1; row 1, column 1 becomes the engine's 0, 0.
    return row >= 1 && row <= xls::MaxRows && column >= 1 && column <= xls::MaxColumns;
}

static QString rowColumn(int row, int column)
{
    // Builds the text shown in the error, for example row 0, column 3 gives "R0C3".
    return QStringLiteral("R%1C%2").arg(row).arg(column);
}

// An address is read once, into the engine's 0-based row and column, and checked there.
CellValue WorkbookStore::cell(const QString &sheet, const QString &address, Error *error) const
{
    int row, col;
    // The address is checked before the sheet, so a bad address on a missing sheet reports
    // InvalidAddress. The row-and-column overload checks the sheet first instead.
    if (!xls::parseCellAddress(address, &row, &col)) {
        badAddress(error, address);
        return CellValue();
    }
    const int i = sheetIndex(sheet, error);
    // "B2" parses to row 1, column 1, which goes to the engine unchanged because it is already
    // 0-based.
    return i >= 0 ? m_book->cell(i, row, col) : CellValue();
}

CellValue WorkbookStore::cell(const QString &sheet, int row, int column, Error *error) const
{
    const int i = sheetIndex(sheet, error);
    if (i < 0)
        return CellValue();
    if (!inSheet(row, column)) {
        badAddress(error, rowColumn(row, column));
        return CellValue();
    }
    return m_book->cell(i, row - 1, column - 1);
}

QString WorkbookStore::text(const QString &sheet, const QString &address, Error *error) const
{
    return cell(sheet, address, error).toText();
}

bool WorkbookStore::setCell(const QString &sheet, const QString &address, const CellValue &value,
                            Error *error)
{
    int row, col;
    if (!xls::parseCellAddress(address, &row, &col))
        return badAddress(error, address);
    const int i = sheetIndex(sheet, error);
    return i >= 0 && m_book->setCell(i, row, col, value, error);
}

bool WorkbookStore::setCell(const QString &sheet, int row, int column, const CellValue &value, Error *error)
{
    const int i = sheetIndex(sheet, error);
    if (i < 0)
        return false;
    if (!inSheet(row, column))
        return badAddress(error, rowColumn(row, column));
    return m_book->setCell(i, row - 1, column - 1, value, error);
}

bool WorkbookStore::setText(const QString &sheet, const QString &address, const QString &text, Error *error)
{
    return setCell(sheet, address, CellValue::fromText(text), error);
}

bool WorkbookStore::setColumnsTextFormat(const QString &sheet, const QString &columns, Error *error)
{
    const int i = sheetIndex(sheet, error);
    if (i < 0)
        return false;
    const QStringList parts = columns.split(QLatin1Char(':'));
    const int first = xls::parseColumnLetters(parts.value(0));
    const int last = parts.size() == 2 ? xls::parseColumnLetters(parts.value(1)) : first;
    // "H" makes last equal first; "H:J:K" and "J:H" are rejected. A negative last, as from "H:",
    // is caught by last < first, because first is already known not to be negative.
    if (parts.size() > 2 || first < 0 || last < first)
        return failWith(error, ErrorCode::InvalidColumns, columns);
    for (int c = first; c <= last; ++c)
        m_book->setColumnTextFormat(i, c);
    return true;
}

bool WorkbookStore::isColumnTextFormat(const QString &sheet, const QString &column) const
{
    // With no error pointer, a missing sheet or bad column just answers false.
    const int i = sheetIndex(sheet, nullptr);
    const int c = xls::parseColumnLetters(column);
    return i >= 0 && c >= 0 && m_book->isColumnTextFormat(i, c);
}

bool WorkbookStore::freezePanesAtRow(const QString &sheet, int row, Error *error)
{
    const int i = sheetIndex(sheet, error);
    if (i < 0)
        return false;
    // Row 1 is rejected because nothing lies above it. Row 2 freezes one row, which keeps row 1 in
    // place.
    if (row < 2 || row > xls::MaxRows)
        return badAddress(error, QString::number(row));
    m_book->freezeRows(i, row - 1);
    return true;
}

int WorkbookStore::frozenRows(const QString &sheet) const
{
    const int i = sheetIndex(sheet, nullptr);
    return i >= 0 ? m_book->frozenRows(i) : 0;
}

void WorkbookStore::autoFitUsedColumns()
{
    if (!m_book)
        return;
    for (int i = 0; i < m_book->sheetCount(); ++i)
        m_book->autoFitUsedColumns(i);
}

int WorkbookStore::lastUsedRow(const QString &sheet) const
{
    const int i = sheetIndex(sheet, nullptr);
    // The engine counts from 0 with -1 for an empty sheet, so adding 1 gives 0 for empty. A
    // missing sheet also gives 0.
    return i >= 0 ? m_book->lastUsedRow(i) + 1 : 0;
}

int WorkbookStore::lastUsedColumn(const QString &sheet) const
{
    const int i = sheetIndex(sheet, nullptr);
    return i >= 0 ? m_book->lastUsedColumn(i) + 1 : 0;
}

bool WorkbookStore::writeCsv(const QString &sheet, const CsvSink &sink, Error *error) const
{
    const int i = sheetIndex(sheet, error);
    // When writeSheetCsv fails, *error is left unset, because the sink refused and it holds the
    // reason.
    return i >= 0 && writeSheetCsv(*m_book, i, sink);
}

bool WorkbookStore::save(Error *error)
{
    if (!m_book)
        return failWith(error, ErrorCode::NotOpen);
    try {
        // This check runs before the backup, so a file that was replaced or edited elsewhere is
        // neither backed up nor overwritten.
        const QString why = m_file->changedSince();
        if (!why.isEmpty())
            return keepAside(why, error);
        if (!m_backupFolder.isEmpty()) {
            QByteArray bytes;
            // The read's own reason is dropped; the failure is reported as BackupFailed, naming
            // the file and the folder.
            if (!m_file->read(&bytes, nullptr))
                return failWith(error, ErrorCode::BackupFailed, WorkbookFile::displayName(m_path),
                                WorkbookFile::displayName(m_backupFolder));
            // An empty path means the backup failed, and backUp has already filled *error.
            if (BackupFolder::backUp(m_path, bytes, m_backupFolder, QDateTime::currentDateTime(), error)
                    .isEmpty())
                return false;
        }
        // The write's error goes into a local, so WorkbookChanged can be turned into a keep-aside
        // before anything reaches the caller.
        Error failure;
        if (WorkbookFile::write(*m_book, *m_file, m_password, &failure))
            return true;
        // Replaced in the instant between the backup and the replace.
        if (failure.code == ErrorCode::WorkbookChanged)
            return keepAside(m_file->changedSince(), error);
        // Any other write failure is passed on as it is.
        return fail(error, failure);
    } catch (const std::bad_alloc &) {
        return failWith(error, ErrorCode::OutOfMemory, WorkbookFile::displayName(m_path));
    }
}

bool WorkbookStore::keepAside(const QString &why, Error *error)
{
    // Builds the WorkbookChanged text with the reason, so both outcomes below can start with why
    // the file was not overwritten.
    const QString changed = errorText(ErrorCode::WorkbookChanged, WorkbookFile::displayName(m_path), why);
    Error failure;
    const QString kept = WorkbookFile::keepAside(*m_book, m_path, m_password, &failure);
    // When even the side file cannot be written, the result is WriteFailed, carrying both the
    // change and the write's reason.
    if (kept.isEmpty())
        return fail(error, Error{ErrorCode::WriteFailed, changed + QLatin1Char(' ') + failure.message});
    // This path still returns false, even after a successful keep-aside, so the caller sees
    // WorkbookChanged and the name of the side file.
    return fail(error,
                Error{ErrorCode::WorkbookChanged,
                      changed
                          + QStringLiteral(" Non è stato sovrascritto: le modifiche di questa sessione sono "
                                           "state salvate a parte nel file %1, con la stessa password.")
                                .arg(WorkbookFile::displayName(kept))});
}

void WorkbookStore::setBackupFolder(const QString &folder)
{
    // No check is made here; an empty folder makes save skip the backup.
    m_backupFolder = folder;
}

void WorkbookStore::close()
{
    // This drops only this store's share of the handle; the file stays held while another owner
    // keeps it. The backup folder stays set for the next open.
    m_book.reset();
    m_file.reset();
    m_path.clear();
    m_password.clear();
}

} // namespace gestione
