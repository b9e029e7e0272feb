// The template of a new workbook and of a new sheet: the records Excel itself writes for them.
#include "BiffRecords.h"
#include "XlsWorkbook.h"

#include <QRegularExpression>

namespace gestione::xls {
namespace {

// The BIFF8 version, dt as the substream type, two fixed 16-bit words and two 32-bit words: 16
// bytes in all, the size addWorksheet checks before it copies the globals' BOF.
QByteArray bofData(quint16 dt)
{
    QByteArray d = u16s({bof::Biff8, dt, 0x0DBB, 0x07CC});
    append32(d, 0);
    append32(d, 0x06);
    return d;
}

// From the BOF to the fonts: who wrote the workbook, its protection (none), its window, its options.
void appendOpening(std::vector<Record> &g)
{
    // The WRITEACCESS data is the encoded name padded with spaces to a fixed 112 bytes.
    QByteArray writeAccess = encodeUnicodeString(QStringLiteral("Gestione"));
    writeAccess.append(QByteArray(112 - writeAccess.size(), ' '));
    // The height of 200 twips comes first and the weight of 400 sits at offset 6, the two fields
    // fontScales reads; four more bytes and the name follow.
    QByteArray font = u16s({200, 0, 0x7FFF, 400, 0});
    font.append(byteList({0, 0, 0, 0}));
    font.append(encodeUnicodeString(QStringLiteral("Arial"), true));

    g.push_back(Record::of(rt::Bof, bofData(bof::Globals)));
    g.push_back(Record::of(rt::InterfaceHdr, u16s({0x04B0})));
    g.push_back(Record::of(rt::Mms, u16s({0})));
    g.push_back(Record::of(rt::InterfaceEnd, QByteArray()));
    g.push_back(Record::of(rt::WriteAccess, writeAccess));
    g.push_back(Record::of(rt::CodePage, u16s({0x04B0}))); // UTF-16
    g.push_back(Record::of(rt::Dsf, u16s({0})));
    g.push_back(Record::of(rt::RrTabId, u16s({1})));
    g.push_back(Record::of(rt::WinProtect, u16s({0})));
    g.push_back(Record::of(rt::Protect, u16s({0})));
    g.push_back(Record::of(rt::Password, u16s({0})));
    g.push_back(Record::of(rt::Prot4Rev, u16s({0})));
    g.push_back(Record::of(rt::Prot4RevPass, u16s({0})));
    g.push_back(Record::of(rt::Window1, u16s({0x168, 0x10E, 0x3A5C, 0x23BE, 0x38, 0, 0, 1, 0x258})));
    g.push_back(Record::of(rt::Backup, u16s({0})));
    g.push_back(Record::of(rt::HideObj, u16s({0})));
    g.push_back(Record::of(rt::Date1904, u16s({0})));
    g.push_back(Record::of(rt::CalcPrecision, u16s({1})));
    g.push_back(Record::of(rt::RefreshAll, u16s({0})));
    g.push_back(Record::of(rt::BookBool, u16s({0})));
    // Four copies of the same font fill indices 0 to 3; the XFs below use only 0, 1 and 2.
    for (int i = 0; i < 4; ++i)
        g.push_back(Record::of(rt::Font, font));
}

// The 16 built-in style XFs, the default cell XF 15, the five number styles, and their STYLEs.
void appendFormats(std::vector<Record> &g)
{
    const QByteArray tail = byteList({0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20});
    // Builds 20 bytes from three words, then the first tail byte, two zeros and used, then tail's
    // last eight bytes, which makes 18. The resize to 20 and the final word 0x20C0 complete it.
    auto xf = [&](int font, int fmt, int prot, int used) {
        QByteArray d = u16s({font, fmt, prot});
        d.append(tail.left(1));
        d.append(char(0));
        d.append(char(0));
        d.append(char(used));
        d.append(tail.mid(6));
        d.resize(20);
        set16(d.data() + 18, 0x20C0);
        return d;
    };
    // XF 0 and XF 15 below differ only in their protection word.
    g.push_back(Record::of(rt::Xf, xf(0, 0, 0xFFF5, 0x00)));
    // XFs 1 to 14: 1 and 2 use font 1, 3 and 4 use font 2, the rest use font 0.
    for (int i = 1; i <= 14; ++i)
        g.push_back(Record::of(rt::Xf, xf(i <= 2 ? 1 : (i <= 4 ? 2 : 0), 0, 0xFFF5, 0xF4)));
    g.push_back(Record::of(rt::Xf, xf(0, 0, 0x0001, 0x00)));
    // XFs 16 to 20, one for each number format listed, all on font 1.
    for (int fmt : {0x2B, 0x29, 0x2C, 0x2A, 0x09})
        g.push_back(Record::of(rt::Xf, xf(1, fmt, 0xFFF5, 0xF8)));
    // Each pair is an XF index and a built-in style id. The high bit set on the index marks the
    // style as built in, and a level byte of 0xFF follows.
    const int styles[6][2] = {{0x10, 3}, {0x11, 6}, {0x12, 4}, {0x13, 7}, {0x00, 0}, {0x14, 5}};
    for (const auto &st : styles) {
        QByteArray d = u16s({0x8000 | st[0]});
        d.append(char(st[1]));
        d.append(char(0xFF));
        g.push_back(Record::of(rt::Style, d));
    }
}

} // namespace

std::unique_ptr<Workbook> Workbook::createNew()
{
    auto wb = std::make_unique<Workbook>();
    auto &g = wb->m_globals;
    appendOpening(g);
    appendFormats(g);
    g.push_back(Record::of(rt::UsesElfs, u16s({1})));
    // Slot records stand where the bound sheets, the shared strings and their index go among the
    // globals.
    g.push_back(Record::slotFor(Record::Slot::BoundSheets));
    g.push_back(Record::of(rt::Country, u16s({39, 39}))); // Italy
    g.push_back(Record::slotFor(Record::Slot::Sst));
    g.push_back(Record::slotFor(Record::Slot::ExtSst));
    g.push_back(Record::of(rt::Eof, QByteArray()));

    // The name is fixed and the workbook has no sheets yet, so the error is never looked at.
    Error ignored;
    wb->m_sheets.reserve(4);
    // Foglio1 is the only sheet and so the selected one.
    wb->addWorksheet(QStringLiteral("Foglio1"), &ignored);
    wb->selectSheet(0);
    return wb;
}

int Workbook::addWorksheet(const QString &name, Error *error)
{
    // Excel refuses these names: empty ones, those longer than 31 characters, those holding any of
    // [ ] : * ? / \, and those starting or ending with an apostrophe.
    static const QRegularExpression bad(QStringLiteral("[\\[\\]:*?/\\\\]"));
    if (name.isEmpty() || name.size() > 31 || name.contains(bad) || name.startsWith(QLatin1Char('\''))
        || name.endsWith(QLatin1Char('\''))) {
        failWith(error, ErrorCode::InvalidSheetName, name);
        return -1;
    }
    // A duplicate name is refused, and sheetIndex decides how names are compared.
    if (sheetIndex(name) >= 0) {
        failWith(error, ErrorCode::SheetExists, name);
        return -1;
    }
    Sheet s;
    s.name = name;
    s.hasCells = true;
    QByteArray bofRecord = bofData(bof::Worksheet);
    // The sheet's BOF copies the first globals BOF of at least 16 bytes, so its version and build
    // words match, and only the type word at offset 2 changes. Without one, bofData's own values
    // are used.
    for (const Record &g : m_globals) {
        if (g.type == rt::Bof && g.data.size() >= 16) {
            bofRecord = g.data;
            set16(bofRecord.data() + 2, bof::Worksheet);
            break;
        }
    }
    s.records.push_back(Record::of(rt::Bof, bofRecord));
    // Slots mark where INDEX, column info, DIMENSIONS and the cell table go in the sheet's record
    // order.
    s.records.push_back(Record::slotFor(Record::Slot::Index));
    s.records.push_back(Record::of(rt::DefaultRowHeight, u16s({0, 255})));
    s.records.push_back(Record::of(rt::WsBool, u16s({0x04C1})));
    s.records.push_back(Record::of(rt::DefColWidth, u16s({8})));
    s.records.push_back(Record::slotFor(Record::Slot::ColInfo));
    s.records.push_back(Record::slotFor(Record::Slot::Dimensions));
    s.records.push_back(Record::slotFor(Record::Slot::Cells));
    s.records.push_back(Record::of(rt::Window2, window2Data(false)));
    s.records.push_back(Record::of(rt::Eof, QByteArray()));
    m_sheets.push_back(std::move(s));

    // Sheet ids for revision tracking: one more, as Excel keeps them.
    for (Record &g : m_globals) {
        if (g.isTop(rt::RrTabId)) {
            quint16 next = 0;
            // Takes the largest 16-bit id, ignores an odd trailing byte, and appends one more. A
            // new workbook's {1} becomes {1, 2} once Foglio1 is added.
            for (qsizetype i = 0; i + 1 < g.data.size(); i += 2)
                next = std::max(next, get16(g.data.constData() + i));
            append16(g.data, quint16(next + 1));
        }
    }
    // The new sheet was appended last, so its index is the count less one.
    return sheetCount() - 1;
}

} // namespace gestione::xls
