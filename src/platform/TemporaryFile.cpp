#include "TemporaryFile.h"

#include <QRandomGenerator>

// What every system shares; the system calls are in posix/ and windows/.
namespace gestione::platform {

TemporaryFile::~TemporaryFile()
{
    discard();
}

qint64 TemporaryFile::size() const
{
    return m_size;
}

QString TemporaryFile::leftoverSuffix()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix(6, QLatin1Char('0'));
    for (QChar &c : suffix)
        c = QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
    return suffix;
}

} // namespace gestione::platform
