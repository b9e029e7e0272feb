/*
 * Builds the names of the lock files met beside a workbook and turns their bytes into fields and
 * back, with no file opened here. Our entries are five escaped fields that encode writes and
 * decode reads back into an Entry, and gestionePid tells ours from others by the URL's prefix.
 * Excel's owner file and lock files in any other layout are only read for a name or a few words to
 * show the operator.
 */
#include "LockFileFormat.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace gestione {

static const char UrlPrefix[] = "gestione-pid:";

QString LockFileFormat::lockFileName(const QString &workbookName)
{
    return QStringLiteral(".~lock.%1#").arg(workbookName);
}

QString LockFileFormat::ownerFileName(const QString &workbookName)
{
    return QStringLiteral("~$%1").arg(workbookName);
}

QString LockFileFormat::pidUrl(qint64 pid)
{
    return QLatin1String(UrlPrefix) + QString::number(pid);
}

qint64 LockFileFormat::Entry::gestionePid() const
{
    if (!url.startsWith(QLatin1String(UrlPrefix)))
        return -1;
    bool ok = false;
    // sizeof counts the closing NUL, hence the -1: "gestione-pid:4242" gives mid(13), "4242", and
    // so 4242.
    const qint64 pid = url.mid(int(sizeof UrlPrefix) - 1).toLongLong(&ok);
    // Text after the number makes toLongLong fail, and zero or a negative number is no process:
    // all give -1.
    return ok && pid > 0 ? pid : -1;
}

static QByteArray escaped(const QString &field)
{
    QByteArray out;
    // Escaping byte by byte keeps UTF-8 whole: bytes of a multi-byte character are all 0x80 or
    // above and never equal ',', ';' or '\'.
    for (char c : field.toUtf8()) {
        if (c == ',' || c == ';' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

QByteArray LockFileFormat::encode(const Entry &e)
{
    // Example: a name "a,b" is written "a\,b", and the entry ends with the one unescaped ';'.
    return escaped(e.name) + ',' + escaped(e.user) + ',' + escaped(e.host) + ',' + escaped(e.time) + ','
        + escaped(e.url) + ';';
}

bool LockFileFormat::decode(const QByteArray &bytes, Entry *entry)
{
    // The same order as encode writes them; on a false return the fields read so far are already
    // overwritten.
    QString *fields[] = {&entry->name, &entry->user, &entry->host, &entry->time, &entry->url};
    qsizetype pos = 0;
    // Bytes after the fifth field's ';' are ignored.
    for (int f = 0; f < 5; ++f) {
        QByteArray value;
        for (;;) {
            // Running out before the fifth field's ';' fails, so a cut-short file is refused.
            if (pos >= bytes.size())
                return false;
            const char c = bytes[pos++];
            if (c == '\\') {
                if (pos >= bytes.size())
                    return false;
                // The byte after '\' is taken as it is; a '\' as the last byte fails.
                value += bytes[pos++];
            } else if (c == ',' || c == ';') {
                // ';' must end exactly the fifth field and ',' each of the first four:
                // "a;b,c,d,e;" fails at the first field.
                if ((c == ';') != (f == 4))
                    return false;
                break;
            } else {
                value += c;
            }
        }
        *fields[f] = QString::fromUtf8(value);
    }
    return true;
}

// The user's name as a length byte and ANSI text, then at 54 as a length and UTF-16.
QString LockFileFormat::excelOwner(const QByteArray &bytes)
{
    // The UTF-16 part needs its little-endian length at 54 and 55 and 2n bytes from 56: with n =
    // 5, at least 66 bytes.
    if (bytes.size() >= 56) {
        const int n = quint8(bytes[54]) | quint8(bytes[55]) << 8;
        if (n > 0 && 56 + 2 * n <= bytes.size())
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 56), n);
    }
    // The fallback: the first byte is the length of the text that follows; it must stay below 54
    // so it cannot run into the UTF-16 part.
    const int n = bytes.isEmpty() ? 0 : quint8(bytes[0]);
    if (n > 0 && n < 54 && 1 + n <= bytes.size())
        return QString::fromLatin1(bytes.mid(1, n)).trimmed();
    return QString();
}

// Without addresses: a user's folder is no one else's business.
QString LockFileFormat::looseWords(const QByteArray &bytes)
{
    QStringList words;
    // Only the first 512 bytes are looked at, split at commas, semicolons and line breaks.
    for (const QString &field :
         QString::fromUtf8(bytes.left(512)).split(QRegularExpression(QStringLiteral("[,;\\n]")))) {
        const QString word = field.trimmed();
        // A word is kept only when it is non-empty, has no "://", is at most 64 characters and
        // holds no control character.
        if (!word.isEmpty() && !word.contains(QLatin1String("://")) && word.size() <= 64
            && std::none_of(word.begin(), word.end(),
                            [](QChar c) { return c.category() == QChar::Other_Control; }))
            words << word;
    }
    // The first four kept words at most, joined by ", ".
    return words.mid(0, 4).join(QStringLiteral(", "));
}

} // namespace gestione
