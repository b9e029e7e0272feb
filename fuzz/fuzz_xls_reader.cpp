// libFuzzer target for the .xls reader, fed whole compound files: the container read, written and
// read back to the same tree; then the workbook loaded and, when that works, written back, loaded
// again and every cell of both read.
#include "CompoundFile.h"
#include "TestFiles.h"
#include "XlsWorkbook.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace gestione;

namespace {

[[noreturn]] void die(const char *why)
{
    std::fprintf(stderr, "fuzz_xls_reader: %s\n", why);
    std::abort();
}

// Reads every stored cell (and so runs the cell decoding on fuzzed records); walks the stored
// rows rather than the used area, which a tiny file can stretch to IV65536.
std::vector<QString> readAll(const xls::Workbook &wb)
{
    std::vector<QString> seen;
    for (int s = 0; s < wb.sheetCount(); ++s) {
        seen.push_back(wb.sheetName(s));
        if (!wb.isWorksheet(s))
            continue;
        (void)wb.lastUsedRow(s);
        (void)wb.lastUsedColumn(s);
        (void)wb.frozenRows(s);
        (void)wb.columnWidth(s, 0);
        wb.forEachCell(s, [&](int row, int col, QByteArrayView utf8) {
            const xls::CellValue v = wb.cell(s, row, col);
            const QString shown = QString::fromUtf8(utf8);
            if (wb.displayText(s, row, col).toUtf8() != utf8)
                die("a cell shows differently by its address");
            seen.push_back(QString::number(int(v.type)) + QLatin1Char(':') + v.toText() + QLatin1Char(':')
                           + shown);
        });
    }
    return seen;
}

// Every entry of a container as one line, its path and all it holds; sorted, since entries of
// equal names may come back in another order.
void flatten(const std::vector<xls::CfbEntry> &entries, const QByteArray &path, std::vector<QByteArray> *out)
{
    for (const xls::CfbEntry &e : entries) {
        const QByteArray at = path + '/' + e.name.toUtf8().toHex();
        out->push_back(at + ' ' + QByteArray::number(e.isStorage) + ' ' + e.classId.toHex() + ' '
                       + QByteArray::number(e.stateBits) + ' ' + QByteArray::number(e.created) + ' '
                       + QByteArray::number(e.modified) + ' ' + e.data.toHex());
        flatten(e.children, at, out);
    }
}

std::vector<QByteArray> lines(const xls::CompoundFile &cf)
{
    std::vector<QByteArray> out{cf.rootClassId.toHex() + ' ' + QByteArray::number(cf.rootStateBits) + ' '
                                + QByteArray::number(cf.rootCreated) + ' '
                                + QByteArray::number(cf.rootModified)};
    flatten(cf.entries, QByteArray(), &out);
    std::sort(out.begin() + 1, out.end());
    return out;
}

// A container that reads must write, and read back with everything it held.
void containerRoundTrip(const QByteArray &bytes)
{
    xls::CompoundFile cf;
    if (!xls::readCompoundFile(bytes, cf, QString(), nullptr))
        return;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Error error;
    if (!xls::writeCompoundFile(&buffer, cf, QString(), &error))
        die(qPrintable(QStringLiteral("a container read does not write: ") + error.message));
    xls::CompoundFile back;
    if (!xls::readCompoundFile(buffer.data(), back, QString(), nullptr))
        die("our own container does not read");
    if (lines(back) != lines(cf))
        die("the container differs after a write and a read");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    containerRoundTrip(bytes);
    Error error;
    std::unique_ptr<xls::Workbook> wb = xls::Workbook::load(bytes, TestPassword, &error);
    if (!wb) {
        // A refusal must say why.
        if (!error.isError() || error.message.isEmpty())
            die("refused without a reason");
        return 0;
    }
    const std::vector<QString> before = readAll(*wb);

    Error writeError;
    if (wb->encodeStream(TestPassword, &writeError).isEmpty())
        return 0;
    const QByteArray written = wb->toBytes(TestPassword, &writeError);
    if (written.isEmpty())
        return 0;

    // What we wrote must read back.
    Error againError;
    std::unique_ptr<xls::Workbook> again = xls::Workbook::load(written, TestPassword, &againError);
    if (!again)
        die(qPrintable(QStringLiteral("our own output does not load: ") + againError.message));
    // Nothing the program did not change may be lost: same sheets, same cells.
    if (readAll(*again) != before)
        die("sheets or cells differ after a save and a load");
    return 0;
}
