#include "SpreadsheetHost.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gestione {

using xls::ErrorCode;

SpreadsheetHost::SpreadsheetHost() = default;
SpreadsheetHost::~SpreadsheetHost() = default;

bool SpreadsheetHost::open(const QString &path, const QString &password, xls::Error *error)
{
    const QString name = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    QFile file(path);
    if (!file.exists())
        return xls::fail(error, ErrorCode::FileMissing,
                         QStringLiteral("Il file %1 non è stato trovato.").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return xls::fail(error, ErrorCode::FileUnreadable,
                         QStringLiteral("Impossibile leggere il file %1: %2.").arg(name, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return xls::fail(error, ErrorCode::FileUnreadable,
                         QStringLiteral("Impossibile leggere il file %1: %2.").arg(name, file.errorString()));
    file.close();
    std::unique_ptr<xls::Workbook> book = xls::Workbook::load(std::move(bytes), password, error, name);
    if (!book)
        return false;
    m_open.push_back(Open{QFileInfo(path).absoluteFilePath(), password, std::move(book)});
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
        return xls::fail(error, ErrorCode::NotOpen, QStringLiteral("Nessuna cartella di lavoro è aperta."));
    const Open &o = m_open[size_t(m_active)];
    if (!m_backupFolder.isEmpty() && QFileInfo::exists(o.path)
        && backUp(o.path, m_backupFolder, m_keepBackups, error).isEmpty())
        return false;
    return writeWorkbookFile(*o.book, o.path, o.password, error);
}

void SpreadsheetHost::setBackupFolder(const QString &folder, int keep)
{
    m_backupFolder = folder;
    m_keepBackups = std::max(1, keep);
}

QString SpreadsheetHost::backUp(const QString &file, const QString &folder, int keep, xls::Error *error)
{
    const QFileInfo source(file);
    const QString base = source.completeBaseName();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QDir dir(folder);
    QString target = dir.filePath(QStringLiteral("%1_%2.%3").arg(base, stamp, source.suffix()));
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = dir.filePath(QStringLiteral("%1_%2_%3.%4").arg(base, stamp).arg(n).arg(source.suffix()));
    QFile in(file);
    QSaveFile out(target);
    if (!dir.exists() || !in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)
        || out.write(in.readAll()) != in.size() || !out.commit()) {
        xls::fail(
            error, ErrorCode::WriteFailed,
            QStringLiteral("Impossibile creare la copia di sicurezza di %1 nella cartella %2: il file non è "
                           "stato salvato. Controllare che la cartella esista e che ci sia spazio sul disco.")
                .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(folder)));
        return QString();
    }
    ::chmod(QFile::encodeName(target).constData(), S_IRUSR | S_IWUSR);
    // Dated names sort by age: drop the oldest beyond `keep`.
    const QRegularExpression dated(
        QStringLiteral("^%1_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\.%2$")
            .arg(QRegularExpression::escape(base), QRegularExpression::escape(source.suffix())));
    const QStringList copies = dir.entryList(QDir::Files, QDir::Name).filter(dated);
    for (qsizetype i = 0; i + keep < copies.size(); ++i)
        dir.remove(copies[i]);
    return target;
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

bool SpreadsheetHost::createWorkbookFile(const QString &path, const QString &password, xls::Error *error)
{
    const QString name = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (QFileInfo::exists(path))
        return xls::fail(error, ErrorCode::FileExists,
                         QStringLiteral("Il file %1 esiste già: non viene sovrascritto.").arg(name));
    std::unique_ptr<xls::Workbook> book = xls::Workbook::createNew();
    return writeWorkbookFile(*book, path, password, error);
}

bool SpreadsheetHost::writeWorkbookFile(const xls::Workbook &book, const QString &path,
                                        const QString &password, xls::Error *error)
{
    const QString name = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    auto failed = [&](const QString &why) {
        return xls::fail(
            error, ErrorCode::WriteFailed,
            QStringLiteral("Impossibile salvare il file %1: %2. Il file su disco è rimasto com'era.")
                .arg(name, why));
    };
    if (password.isEmpty() || password.size() > 15)
        return xls::fail(error, ErrorCode::InvalidPassword,
                         QStringLiteral("La password deve avere da 1 a 15 caratteri."));

    const bool existed = QFileInfo::exists(path);
    QSaveFile out(path);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return failed(out.errorString());
    if (!existed)
        ::fchmod(out.handle(), S_IRUSR | S_IWUSR);

    xls::Error inner;
    bool ok = book.saveTo(&out, password, &inner);
    int savedErrno = 0;
    if (ok && (!out.flush() || ::fsync(out.handle()) != 0)) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        out.cancelWriting();
        if (inner.isError()) {
            if (error)
                *error = inner;
            return false;
        }
        return failed(QString::fromLocal8Bit(std::strerror(savedErrno)));
    }
    if (!out.commit())
        return failed(out.errorString());

    // The rename itself reaches the disk once the folder is synced.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace gestione
