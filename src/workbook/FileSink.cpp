#include "FileSink.h"

#include "OpenFile.h"
#include "WorkbookFile.h"

namespace gestione {

FileSink::FileSink(platform::OpenFile *file)
    : m_file(file)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 FileSink::writeData(const char *data, qint64 size)
{
    // Nothing more after a refusal: the file is incomplete and will be removed.
    if (m_error != 0)
        return -1;
    if (!m_file->write(QByteArrayView(data, qsizetype(size)), &m_error)) {
        setErrorString(WorkbookFile::reason(m_error));
        return -1;
    }
    return size;
}

} // namespace gestione
