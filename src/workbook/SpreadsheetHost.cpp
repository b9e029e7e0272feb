/*
 * Keeps the workbooks opened in this process, each with its absolute path, password and what was
 * seen of its file, plus the index of the active one (-1 when there is none). open() reads and
 * loads a file and makes it active. save() checks that the active file is unchanged, backs it up
 * and writes it back. When the file has changed, keepAside() writes a copy under a new name
 * instead.
 */
#include "SpreadsheetHost.h"

#include "BackupFolder.h"
#include "WorkbookFile.h"
#include "WorkbookSettings.h"

#include <QDateTime>
#include <QFileInfo>

#include <new>

namespace gestione {

using xls::ErrorCode;

SpreadsheetHost::SpreadsheetHost() = default;
SpreadsheetHost::~SpreadsheetHost() = default;

// The password is checked before the file is read. The workbook is added and made active only
// after both reading and loading succeed, so a failure leaves the open list and the active index
// as they were.
bool SpreadsheetHost::open(const QString &path, const QString &password, xls::Error *error)
{
    const QString name = WorkbookFile::displayName(path);
    if (!isValidWorkbookPassword(password))
        return xls::failWith(error, ErrorCode::InvalidPassword);
    try {
        QByteArray bytes;
        WorkbookFile::Seen seen;
        if (!WorkbookFile::read(path, &bytes, error, &seen))
            return false;
        std::unique_ptr<xls::Workbook> book = xls::Workbook::load(std::move(bytes), password, error, name);
        if (!book)
            return false;
        m_open.push_back(Open{QFileInfo(path).absoluteFilePath(), password, std::move(book), seen});
    } catch (const std::bad_alloc &) {
        return xls::failWith(error, ErrorCode::OutOfMemory, name);
    }
    m_active = int(m_open.size()) - 1;
    return true;
}

// Only the file name is compared, not the folder: if two open files in different folders share a
// name, the one opened first is returned.
xls::Workbook *SpreadsheetHost::workbook(const QString &name) const
{
    for (const Open &o : m_open) {
        if (QFileInfo(o.path).fileName().compare(name, Qt::CaseInsensitive) == 0)
            return o.book.get();
    }
    return nullptr;
}

xls::Workbook *SpreadsheetHost::activeWorkbook() const
{
    return m_active >= 0 ? m_open[size_t(m_active)].book.get() : nullptr;
}

QString SpreadsheetHost::activeWorkbookPath() const
{
    return m_active >= 0 ? m_open[size_t(m_active)].path : QString();
}

QStringList SpreadsheetHost::workbookNames() const
{
    QStringList names;
    for (const Open &o : m_open)
        names << QFileInfo(o.path).fileName();
    return names;
}

bool SpreadsheetHost::save(xls::Error *error)
{
    if (m_active < 0)
        return xls::failWith(error, ErrorCode::NotOpen);
    Open &o = m_open[size_t(m_active)];
    try {
        const QString why = WorkbookFile::changedSince(o.path, o.seen);
        if (!why.isEmpty())
            return keepAside(o, why, error);
        // A backup is made only when a folder is set and a file exists at the path; if the backup
        // fails, the save stops before anything is written.
        if (!m_backupFolder.isEmpty() && QFileInfo::exists(o.path)
            && BackupFolder::backUp(o.path, m_backupFolder, QDateTime::currentDateTime(), error).isEmpty())
            return false;
        // The write's error is kept separate so that a WorkbookChanged can be turned into a copy
        // kept aside instead of being reported as it is.
        xls::Error failure;
        if (WorkbookFile::write(*o.book, o.path, o.password, &failure, &o.seen, &o.seen))
            return true;
        // Replaced in the instant between the backup and the rename.
        if (failure.code == ErrorCode::WorkbookChanged)
            return keepAside(o, WorkbookFile::changedSince(o.path, o.seen), error);
        return xls::fail(error, failure);
    } catch (const std::bad_alloc &) {
        return xls::failWith(error, ErrorCode::OutOfMemory, WorkbookFile::displayName(o.path));
    }
}

// Reports WorkbookChanged with the kept copy's name when the copy could be written, and
// WriteFailed with both reasons when it could not.
bool SpreadsheetHost::keepAside(const Open &o, const QString &why, xls::Error *error)
{
    const QString changed
        = xls::errorText(ErrorCode::WorkbookChanged, WorkbookFile::displayName(o.path), why);
    xls::Error failure;
    const QString kept = WorkbookFile::keepAside(*o.book, o.path, o.password, &failure);
    if (kept.isEmpty())
        return xls::fail(error, ErrorCode::WriteFailed, changed + QLatin1Char(' ') + failure.message);
    return xls::fail(error, ErrorCode::WorkbookChanged,
                     changed
                         + QStringLiteral(" Non è stato sovrascritto: le modifiche di questa sessione sono "
                                          "state salvate a parte nel file %1, con la stessa password.")
                               .arg(WorkbookFile::displayName(kept)));
}

void SpreadsheetHost::setBackupFolder(const QString &folder)
{
    m_backupFolder = folder;
}

void SpreadsheetHost::close()
{
    if (m_active < 0)
        return;
    // The active index moves to the last workbook still open, not to the one that was active
    // before the closed one; it becomes -1 when none is left.
    m_open.erase(m_open.begin() + m_active);
    m_active = m_open.empty() ? -1 : int(m_open.size()) - 1;
}

void SpreadsheetHost::quit()
{
    m_open.clear();
    m_active = -1;
}

} // namespace gestione
