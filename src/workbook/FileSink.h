#pragma once

#include <QIODevice>

namespace gestione {

namespace platform {
class OpenFile;
}

// A file being written, as the device the format engine writes to: every write goes to the system
// at once, and the first one it refuses keeps the system's error code, for the message that says why.
class FileSink : public QIODevice
{
public:
    explicit FileSink(platform::OpenFile *file);

    // The system's error code of the write refused; 0 while none was.
    int systemError() const { return m_error; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    platform::OpenFile *m_file;
    int m_error = 0;
};

} // namespace gestione
