// The save on the paths an office really takes: a device or a disk that refuses the bytes at any
// point, the operator's own copies beside the workbook, and a workbook replaced while we run.
#include "SpreadsheetHost.h"
#include "TestFiles.h"
#include "TestWorkbooks.h"
#include "WorkbookFile.h"
#include "WorkbookStore.h"
#include "XlsWorkbook.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <csignal>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace gestione;
using xls::ErrorCode;

namespace {

// A device that takes the first `room` bytes and refuses everything after, as a disk that fills
// up does; `calls` records the size of every write it was asked for.
class RefusingDevice : public QIODevice
{
public:
    explicit RefusingDevice(qint64 room)
        : m_room(room)
    {
        open(QIODevice::WriteOnly);
    }
    QList<QPair<qint64, qint64>> calls; // where and how much
    QByteArray taken;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        calls.append({pos(), size});
        const qint64 n = std::min(size, m_room - pos());
        if (n <= 0) {
            setErrorString(QStringLiteral("spazio esaurito"));
            return -1;
        }
        if (pos() + n > taken.size())
            taken.resize(pos() + n);
        std::memcpy(taken.data() + pos(), data, size_t(n));
        return n;
    }

private:
    qint64 m_room;
};

// Runs `work` in a child and says whether it ended within `ms`; a child that loops is killed.
bool endsWithin(int ms, const std::function<bool()> &work)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(work() ? 0 : 1);
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (clock.elapsed() > ms) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        QTest::qSleep(5);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

class TestSaveSafety : public QObject
{
    Q_OBJECT

private slots:
    // Whatever the point where the device stops taking bytes, the save ends at once with the
    // reason, never a loop inside the container writer.
    void refusedWriteAtEveryOffsetEnds()
    {
        xls::Error e;
        auto book = xls::Workbook::load(fixture(QStringLiteral("completo.xls")), TestPassword, &e);
        QVERIFY2(book, qPrintable(e.message));
        RefusingDevice whole(qint64(1) << 30);
        QVERIFY2(book->saveTo(&whole, TestPassword, &e), qPrintable(e.message));
        const qint64 size = whole.taken.size();
        QVERIFY(size > 4096);
        // The point of refusal matters only by the write it falls in: the start, the middle and the
        // last byte of every write the save makes.
        QList<qint64> offsets;
        for (const auto &[at, call] : whole.calls)
            offsets << at << at + call / 2 << at + call - 1;
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        const bool ended = endsWithin(20000, [&] {
            for (qint64 room : offsets) {
                RefusingDevice device(room);
                xls::Error error;
                if (book->saveTo(&device, TestPassword, &error) || error.code != ErrorCode::WriteFailed
                    || !error.message.contains(QStringLiteral("spazio esaurito"))) {
                    qWarning("room %lld: %s", room, qPrintable(error.message));
                    return false;
                }
            }
            return true;
        });
        QVERIFY2(
            ended,
            qPrintable(
                QStringLiteral("%1 points of refusal in a file of %2 bytes").arg(offsets.size()).arg(size)));
    }
};

QTEST_GUILESS_MAIN(TestSaveSafety)
#include "tst_savesafety.moc"
