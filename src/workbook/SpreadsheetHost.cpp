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

bool SpreadsheetHost::open(const QString &path, const QString &password, xls::Error *error)
{
    const QString name = WorkbookFile::displayName(path);
    if (!isValidWorkbookPassword(password))
        return xls::failWith(error, ErrorCode::InvalidPassword);
    try {
        QByteArray bytes;
        if (!WorkbookFile::read(path, &bytes, error))
            return false;
        std::unique_ptr<xls::Workbook> book = xls::Workbook::load(std::move(bytes), password, error, name);
        if (!book)
            return false;
        m_open.push_back(Open{QFileInfo(path).absoluteFilePath(), password, std::move(book)});
    } catch (const std::bad_alloc &) {
        return xls::failWith(error, ErrorCode::OutOfMemory, name);
    }
    m_active = int(m_open.size()) - 1;
    return true;
}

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
    const Open &o = m_open[size_t(m_active)];
    try {
        if (!m_backupFolder.isEmpty() && QFileInfo::exists(o.path)
            && BackupFolder::backUp(o.path, m_backupFolder, QDateTime::currentDateTime(), error).isEmpty())
            return false;
        return WorkbookFile::write(*o.book, o.path, o.password, error);
    } catch (const std::bad_alloc &) {
        return xls::failWith(error, ErrorCode::OutOfMemory, WorkbookFile::displayName(o.path));
    }
}

void SpreadsheetHost::setBackupFolder(const QString &folder)
{
    m_backupFolder = folder;
}

void SpreadsheetHost::close()
{
    if (m_active < 0)
        return;
    m_open.erase(m_open.begin() + m_active);
    m_active = m_open.empty() ? -1 : int(m_open.size()) - 1;
}

void SpreadsheetHost::quit()
{
    m_open.clear();
    m_active = -1;
}

} // namespace gestione
