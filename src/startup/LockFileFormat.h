#pragma once

#include <QByteArray>
#include <QString>

namespace gestione {

// The bytes of the lock files met beside a workbook, with no file touched: LibreOffice's lock file
// (which ours is, in its layout), and Excel's owner file.
class LockFileFormat
{
public:
    // One entry of a LibreOffice lock file: name, system user, host, "dd.MM.yyyy hh:mm", user URL.
    struct Entry
    {
        QString name, user, host, time, url;
        // Ours carry "gestione-pid:N" as the URL; -1 for any other.
        qint64 gestionePid() const;
    };

    // "Gestione.xls" -> ".~lock.Gestione.xls#", LibreOffice's lock file beside it.
    static QString lockFileName(const QString &workbookName);
    // "Gestione.xls" -> "~$Gestione.xls", Excel's owner file beside it.
    static QString ownerFileName(const QString &workbookName);

    // Fields separated by ',' and ended by ';', with those and '\' escaped by '\'.
    static QByteArray encode(const Entry &entry);
    static bool decode(const QByteArray &bytes, Entry *entry);
    // The URL that marks an entry as ours, for process `pid`.
    static QString pidUrl(qint64 pid);

    // The user named in Excel's owner file; empty when it names none.
    static QString excelOwner(const QByteArray &bytes);
    // What a lock file in another layout says: up to four of its words, without addresses or control
    // characters; empty when nothing is usable.
    static QString looseWords(const QByteArray &bytes);
};

} // namespace gestione
