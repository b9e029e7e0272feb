// libFuzzer target for the .xls reader: load, and when that works, write the workbook back,
// load the result again and read every cell of both.
#include "XlsWorkbook.h"

#include <glib.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace gestione;

namespace {

const QString Password = QStringLiteral("Mivo7315");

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

} // namespace

// libgsf warns on stderr about every odd directory entry; at thousands of inputs a second that
// noise buries the fuzzer's own report and slows it down.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_log_set_default_handler([](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    Error error;
    std::unique_ptr<xls::Workbook> wb = xls::Workbook::load(bytes, Password, &error);
    if (!wb) {
        // A refusal must say why.
        if (!error.isError() || error.message.isEmpty())
            die("refused without a reason");
        return 0;
    }
    const std::vector<QString> before = readAll(*wb);

    Error writeError;
    if (wb->encodeStream(Password, &writeError).isEmpty())
        return 0;
    const QByteArray written = wb->toBytes(Password, &writeError);
    if (written.isEmpty())
        return 0;

    // What we wrote must read back.
    Error againError;
    std::unique_ptr<xls::Workbook> again = xls::Workbook::load(written, Password, &againError);
    if (!again)
        die(qPrintable(QStringLiteral("our own output does not load: ") + againError.message));
    // Nothing the program did not change may be lost: same sheets, same cells.
    if (readAll(*again) != before)
        die("sheets or cells differ after a save and a load");
    return 0;
}
