/*
 * Keeps a workbook in memory as a list of global records plus, for each sheet, a record list, rows
 * of cells sorted by index and a raw byte buffer, and edits that structure in place. createNew
 * builds the global stream and one sheet from scratch. addWorksheet and selectSheet keep the
 * sheet-id and window records in step with the sheet list. Cells are read and written through
 * binary searches over sorted rows and columns. Text goes into a deduplicated shared-string table,
 * and booleans and errors go into records appended to the raw buffer. Number formats are resolved
 * from XF and FORMAT records to render dates, times and percentages, and column auto-fit measures
 * the same text against Arial advance widths.
 */
#include "XlsWorkbook.h"

#include "BiffRecords.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

namespace gestione::xls {
namespace {

// Builds a byte array from small integers, one byte each; the char conversion keeps only the low
// byte of larger values.
QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}

// Builds a byte array of 16-bit words, each written by append16, so every value takes two bytes.
QByteArray u16s(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        append16(b, quint16(x));
    return b;
}

// Wraps a type and payload into an ordinary record whose slot stays at its default.
Record rec(quint16 type, const QByteArray &data)
{
    Record r;
    r.type = type;
    r.data = data;
    return r;
}

// Makes a placeholder that carries only a Slot marker; findTop and the global scans in this file
// pass over it because they test slot == None.
Record slot(Record::Slot s)
{
    Record r;
    r.slot = s;
    return r;
}

// BOF payload: four words, the second being the caller's stream type (0x0005 for the globals,
// 0x0010 for a worksheet here), then two 32-bit words, 16 bytes in all; addWorksheet relies on
// that 16-byte minimum when it copies the global BOF.
QByteArray bofData(quint16 dt)
{
    QByteArray d = u16s({0x0600, dt, 0x0DBB, 0x07CC});
    append32(d, 0);
    append32(d, 0x06);
    return d;
}

// Nine-word WINDOW2 payload whose first word alone differs, gaining the 0x0600 bits when selected;
// these are the bits that selectSheet later sets or clears.
QByteArray window2Data(bool selected)
{
    return u16s({selected ? 0x06B6 : 0x00B6, 0, 0, 0x40, 0, 0, 0, 0, 0});
}

// Arial advance widths in 1/1000 em; a digit is 556, the unit of column widths.
int arialWidth(QChar c)
{
    static const char *narrow = "fijlrtIJ.,:;!'|/\\()[]{}- ";
    const ushort u = c.unicode();
    // The u != 0 test matters because strchr would also match the string's terminating NUL. Among
    // the narrow characters, '-', '(', ')' and 'r' measure 333, 'i', 'j' and 'l' measure 222, and
    // the rest measure 278.
    if (u < 128 && u != 0 && std::strchr(narrow, char(u)))
        return u == '-' || u == '(' || u == ')' || u == 'r' ? 333
                                                            : (u == 'i' || u == 'j' || u == 'l' ? 222 : 278);
    if (c == QLatin1Char('m') || c == QLatin1Char('M'))
        return 833;
    if (c == QLatin1Char('w'))
        return 722;
    if (c == QLatin1Char('W'))
        return 944;
    if (c == QLatin1Char('@'))
        return 1015;
    // An accented letter takes the width of its canonical base; for example 'é' decomposes to 'e'
    // and measures 556.
    const QChar base = c.decompositionTag() == QChar::Canonical ? c.decomposition().at(0) : c;
    if (base != c)
        return arialWidth(base);
    // Capitals outside the two listed groups, including non-Latin ones, get 722.
    if (base.isUpper())
        return QStringLiteral("BEKPSVXYAL").contains(base)
            ? 667
            : (QStringLiteral("FTZ").contains(base) ? 611 : 722);
    if (base.isLower())
        return QStringLiteral("cksvxyz").contains(base) ? 500 : 556;
    // Digits, symbols and anything not matched above count as one digit width.
    return 556;
}

// Latin-1 widths are looked up: a column fit measures every character of every cell.
int charWidth(QChar c)
{
    // Built once, on the first call, from arialWidth for code points 0–255, so measuring skips the
    // decomposition and string searches; higher code points still go through arialWidth.
    static const std::array<short, 256> latin1 = [] {
        std::array<short, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = short(arialWidth(QChar(i)));
        return t;
    }();
    return c.unicode() < 256 ? latin1[c.unicode()] : arialWidth(c);
}

// Returns the widest line in digit units: each line's widths are summed and divided by 556.
// Example: "Wi" is 944 + 222 = 1166, about 2.10 digits; an empty string gives 0.
double textWidthInDigits(const QString &text)
{
    double best = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        int w = 0;
        for (QChar c : line)
            w += charWidth(c);
        best = std::max(best, w / 556.0);
    }
    return best;
}

// With bit 0x02 set, the upper 30 bits are a signed integer, and the arithmetic shift keeps the
// sign. Otherwise they form the top 32 bits of a double whose low 32 bits are zero. Bit 0x01
// divides the result by 100. Example: 406 has bit 0x02 set, so 406 >> 2 = 101; 407 also has bit
// 0x01 and gives 1.01.
double rkToDouble(quint32 rk)
{
    double v;
    if (rk & 0x02) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 0x01) ? v / 100.0 : v;
}

// Codes not listed fall back to "#N/A"; setCell uses these names in reverse to encode errors.
QString errorName(quint8 code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    default:
        return QStringLiteral("#N/A");
    }
}

// The value of an RK or NUMBER cell.
double numberOf(const Cell &c)
{
    // An RK cell keeps its encoded word in a. A NUMBER cell keeps the double's low 32 bits in a
    // and its high 32 bits in b, the layout setCell writes.
    if (c.kind == Cell::Rk)
        return rkToDouble(c.a);
    const quint64 bits = quint64(c.a) | (quint64(c.b) << 32);
    double x;
    std::memcpy(&x, &bits, 8);
    return x;
}

// Returns the first top-level record of the given type at or after from, passing over placeholders
// and nested records, or end() if there is none.
std::vector<Record>::iterator findTop(Sheet &s, quint16 type, std::vector<Record>::iterator from)
{
    return std::find_if(from, s.records.end(), [type](const Record &r) {
        return r.slot == Record::Slot::None && !r.nested && r.type == type;
    });
}

// Const form that searches from the start of the list.
std::vector<Record>::const_iterator findTop(const Sheet &s, quint16 type)
{
    return std::find_if(s.records.begin(), s.records.end(), [type](const Record &r) {
        return r.slot == Record::Slot::None && !r.nested && r.type == type;
    });
}

} // namespace

// ---- addresses

int parseColumnLetters(const QString &letters)
{
    // Accepts one or two letters in either case and returns a zero-based column: "AB" computes
    // 1*26 + 2 = 28 and returns 27. Three letters, or a result not below MaxColumns, give -1.
    if (letters.isEmpty() || letters.size() > 2)
        return -1;
    int col = 0;
    for (QChar c : letters) {
        const QChar u = c.toUpper();
        if (u < QLatin1Char('A') || u > QLatin1Char('Z'))
            return -1;
        col = col * 26 + (u.unicode() - 'A' + 1);
    }
    return col - 1 < MaxColumns ? col - 1 : -1;
}

// Inverse of parseColumnLetters in bijective base 26. For col 27, n = 28 gives remainder 1 ('B'),
// then n = 1 gives remainder 0 ('A'), so the result is "AB".
QString columnLetters(int col)
{
    QString s;
    int n = col + 1;
    while (n > 0) {
        const int r = (n - 1) % 26;
        s.prepend(QChar('A' + r));
        n = (n - 1) / 26;
    }
    return s;
}

bool parseCellAddress(const QString &address, int *row, int *col)
{
    // '$' marks are optional, so "$B$3" and "b3" both match; the pattern admits three letters, but
    // parseColumnLetters then rejects them.
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})$"));
    const auto m = re.match(address.trimmed());
    if (!m.hasMatch())
        return false;
    const int c = parseColumnLetters(m.captured(1));
    bool ok = false;
    // Rows are one-based in the text, so "B3" yields row 2, col 1. Row 0 or a row above MaxRows
    // fails, and the outputs are written only on success.
    const int r = m.captured(2).toInt(&ok);
    if (c < 0 || !ok || r < 1 || r > MaxRows)
        return false;
    *row = r - 1;
    *col = c;
    return true;
}

// ---- a new workbook

std::unique_ptr<Workbook> Workbook::createNew()
{
    auto wb = std::make_unique<Workbook>();
    // The globals are pushed in stream order; the first is the BOF that addWorksheet copies for
    // each sheet.
    auto &g = wb->m_globals;
    QByteArray writeAccess = encodeUnicodeString(QStringLiteral("Gestione"));
    // WRITEACCESS is padded with spaces to a fixed 112 bytes.
    writeAccess.append(QByteArray(112 - writeAccess.size(), ' '));
    // A single FONT payload, reused for all four FONT records below.
    QByteArray font = u16s({200, 0, 0x7FFF, 400, 0});
    font.append(bytes({0, 0, 0, 0}));
    font.append(encodeShortUnicodeString(QStringLiteral("Arial")));

    g.push_back(rec(rt::Bof, bofData(0x0005)));
    g.push_back(rec(0x00E1, u16s({0x04B0}))); // INTERFACEHDR
    g.push_back(rec(0x00C1, u16s({0})));      // MMS
    g.push_back(rec(0x00E2, QByteArray()));   // INTERFACEEND
    g.push_back(rec(0x005C, writeAccess));    // WRITEACCESS
    g.push_back(rec(0x0042, u16s({0x04B0}))); // CODEPAGE: UTF-16
    g.push_back(rec(0x0161, u16s({0})));      // DSF
    g.push_back(rec(0x013D, u16s({1})));      // RRTABID
    g.push_back(rec(0x0019, u16s({0})));      // WINPROTECT
    g.push_back(rec(0x0012, u16s({0})));      // PROTECT
    g.push_back(rec(0x0013, u16s({0})));      // PASSWORD
    g.push_back(rec(0x01AF, u16s({0})));      // PROT4REV
    g.push_back(rec(0x01BC, u16s({0})));      // PROT4REVPASS
    g.push_back(rec(rt::Window1, u16s({0x168, 0x10E, 0x3A5C, 0x23BE, 0x38, 0, 0, 1, 0x258})));
    g.push_back(rec(0x0040, u16s({0}))); // BACKUP
    g.push_back(rec(0x008D, u16s({0}))); // HIDEOBJ
    g.push_back(rec(0x0022, u16s({0}))); // DATE1904
    g.push_back(rec(0x000E, u16s({1}))); // CALCPRECISION
    g.push_back(rec(0x01B7, u16s({0}))); // REFRESHALL
    g.push_back(rec(0x00DA, u16s({0}))); // BOOKBOOL
    for (int i = 0; i < 4; ++i)
        g.push_back(rec(0x0031, font)); // FONT (index 4 does not exist)

    // The 16 built-in style XFs, the default cell XF 15, and the five number styles.
    const QByteArray tail = bytes({0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20});
    // Builds a 20-byte XF: the font, format and protection words, bytes from tail, the byte at
    // offset 9 set to used, and the last word forced to 0x20C0. numberFormat reads the word at
    // offset 2, textXfFor the word at 4 and byte 9, and autoFitUsedColumns the word at 0.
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
    // XF 0 is written first. XFs 1 and 2 use font 1, 3 and 4 use font 2, and 5 to 14 use font 0.
    // XF 15, the only one with protection word 0x0001, is the default that xfForNewCell falls back
    // to. XFs 16 to 20 carry the five listed formats, making 21 XFs in all.
    g.push_back(rec(rt::Xf, xf(0, 0, 0xFFF5, 0x00)));
    for (int i = 1; i <= 14; ++i)
        g.push_back(rec(rt::Xf, xf(i <= 2 ? 1 : (i <= 4 ? 2 : 0), 0, 0xFFF5, 0xF4)));
    g.push_back(rec(rt::Xf, xf(0, 0, 0x0001, 0x00)));
    for (int fmt : {0x2B, 0x29, 0x2C, 0x2A, 0x09})
        g.push_back(rec(rt::Xf, xf(1, fmt, 0xFFF5, 0xF8)));
    // Six STYLE records, each a word holding an XF index (16 to 20, or 0) with 0x8000 ORed in,
    // followed by the byte st[1] and 0xFF.
    const int styles[6][2] = {{0x10, 3}, {0x11, 6}, {0x12, 4}, {0x13, 7}, {0x00, 0}, {0x14, 5}};
    for (const auto &st : styles) {
        QByteArray d = u16s({0x8000 | st[0]});
        d.append(char(st[1]));
        d.append(char(0xFF));
        g.push_back(rec(rt::Style, d));
    }
    g.push_back(rec(0x0160, u16s({1}))); // USESELFS
    // Content-free placeholders that the lookups in this file skip.
    g.push_back(slot(Record::Slot::BoundSheets));
    g.push_back(rec(0x008C, u16s({39, 39}))); // COUNTRY: Italy
    g.push_back(slot(Record::Slot::Sst));
    g.push_back(slot(Record::Slot::ExtSst));
    g.push_back(rec(rt::Eof, QByteArray()));

    // "Foglio1" meets every naming rule and no sheet exists yet, so the error is not needed.
    Error ignored;
    wb->m_sheets.reserve(4);
    // Foglio1 is the only sheet and so the selected one.
    wb->addWorksheet(QStringLiteral("Foglio1"), &ignored);
    // Marks sheet 0 as chosen in WINDOW1 and in its own WINDOW2, which addWorksheet wrote
    // unselected.
    wb->selectSheet(0);
    return wb;
}

// ---- sheets

QString Workbook::sheetName(int index) const
{
    // An index out of range gives an empty string instead of failing.
    return index >= 0 && index < sheetCount() ? m_sheets[size_t(index)].name : QString();
}

int Workbook::sheetIndex(const QString &name) const
{
    for (int i = 0; i < sheetCount(); ++i) {
        // Names match case-insensitively, so addWorksheet refuses "foglio1" when "Foglio1" exists.
        if (m_sheets[size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool Workbook::isWorksheet(int index) const
{
    // Only sheets flagged hasCells count as worksheets; every cell, format and pane method checks
    // this first.
    return index >= 0 && index < sheetCount() && m_sheets[size_t(index)].hasCells;
}

int Workbook::addWorksheet(const QString &name, Error *error)
{
    static const QRegularExpression bad(QStringLiteral("[\\[\\]:*?/\\\\]"));
    // Rejects empty names, names over 31 characters, any of [ ] : * ? / \, and a leading or
    // trailing apostrophe; it returns -1 and reports the reason through fail.
    if (name.isEmpty() || name.size() > 31 || name.contains(bad) || name.startsWith(QLatin1Char('\''))
        || name.endsWith(QLatin1Char('\''))) {
        fail(error, ErrorCode::InvalidSheetName,
             QStringLiteral("Il nome di foglio \"%1\" non è valido.").arg(name));
        return -1;
    }
    if (sheetIndex(name) >= 0) {
        fail(error, ErrorCode::SheetExists, QStringLiteral("Il foglio \"%1\" esiste già.").arg(name));
        return -1;
    }
    Sheet s;
    s.name = name;
    s.hasCells = true;
    // This is the fallback when no global BOF of at least 16 bytes exists. Otherwise the global
    // BOF is copied and only its second word becomes 0x0010.
    QByteArray bof = bofData(0x0010);
    for (const Record &g : m_globals) {
        if (g.type == rt::Bof && g.data.size() >= 16) {
            bof = g.data;
            set16(bof.data() + 2, 0x0010);
            break;
        }
    }
    // Sheet stream order: BOF, then the index placeholder, default row height, WSBOOL, a default
    // column width of 8, the column-info, dimensions and cell placeholders, an unselected WINDOW2
    // and EOF. freezeRows expects EOF to be the last record.
    s.records.push_back(rec(rt::Bof, bof));
    s.records.push_back(slot(Record::Slot::Index));
    s.records.push_back(rec(rt::DefaultRowHeight, u16s({0, 255})));
    s.records.push_back(rec(0x0081, u16s({0x04C1}))); // WSBOOL
    s.records.push_back(rec(rt::DefColWidth, u16s({8})));
    s.records.push_back(slot(Record::Slot::ColInfo));
    s.records.push_back(slot(Record::Slot::Dimensions));
    s.records.push_back(slot(Record::Slot::Cells));
    s.records.push_back(rec(rt::Window2, window2Data(false)));
    s.records.push_back(rec(rt::Eof, QByteArray()));
    m_sheets.push_back(std::move(s));

    // Sheet ids for revision tracking: one more, as Excel keeps them.
    for (Record &g : m_globals) {
        // Appends the highest RRTABID word plus one: with ids 1 and 2 present, 3 is added. The i +
        // 1 bound ignores an odd trailing byte.
        if (g.slot == Record::Slot::None && g.type == 0x013D) {
            quint16 next = 0;
            for (qsizetype i = 0; i + 1 < g.data.size(); i += 2)
                next = std::max(next, get16(g.data.constData() + i));
            append16(g.data, quint16(next + 1));
        }
    }
    return sheetCount() - 1;
}

void Workbook::selectSheet(int index)
{
    // Indexes out of range are ignored silently.
    if (index < 0 || index >= sheetCount())
        return;
    m_activeSheet = index;
    for (Record &g : m_globals) {
        // On a WINDOW1 of at least 18 bytes, writes the index at byte 10, lowers the word at 12 to
        // the index if it was larger, and sets the word at 14 to 1.
        if (g.slot == Record::Slot::None && g.type == rt::Window1 && g.data.size() >= 18) {
            char *d = g.data.data();
            set16(d + 10, quint16(index));
            if (get16(d + 12) > index)
                set16(d + 12, quint16(index));
            set16(d + 14, 1);
        }
    }
    // Afterwards only the chosen sheet's WINDOW2 carries the 0x0600 bits; sheets with no WINDOW2
    // or a shorter one are skipped.
    for (int i = 0; i < sheetCount(); ++i) {
        Sheet &s = m_sheets[size_t(i)];
        auto w2 = findTop(s, rt::Window2, s.records.begin());
        if (w2 == s.records.end() || w2->data.size() < 2)
            continue;
        quint16 flags = get16(w2->data.constData());
        flags = i == index ? (flags | 0x0600) : (flags & ~0x0600);
        set16(w2->data.data(), flags);
    }
}

int Workbook::activeSheet() const
{
    return m_activeSheet;
}

// ---- cells

QString Workbook::sharedString(quint32 index) const
{
    if (index >= m_sst.size())
        return QString();
    const SharedString &e = m_sst[index];
    // Each entry is an offset and length into m_sstData, the concatenated encodings that
    // addSharedString appends.
    const char *p = m_sstData.constData() + e.offset;
    QString out;
    decodeUnicodeString(p, p + e.length, false, out);
    return out;
}

double Workbook::sharedStringWidth(quint32 index) const
{
    // Measured on the stored characters, without building the text.
    if (index >= m_sst.size())
        return 0;
    const SharedString &e = m_sst[index];
    const char *p = m_sstData.constData() + e.offset;
    // Reads the encoded header directly: a 16-bit character count, a flag byte, then optional
    // fields of 2 bytes (flag 0x08) and 4 bytes (flag 0x04) before the characters. Flag 0x01 means
    // two bytes per character; otherwise each takes one.
    const int count = get16(p);
    const quint8 flags = quint8(p[2]);
    const char *chars = p + 3 + ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
    const bool wide = flags & 0x01;
    int line = 0, best = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = wide ? QChar(get16(chars + 2 * i)) : QChar(quint8(chars[i]));
        // Each line break starts a new line, so the result is the widest line, the same measure
        // textWidthInDigits gives for the decoded text.
        if (c == QLatin1Char('\n')) {
            best = std::max(best, line);
            line = 0;
        } else {
            line += charWidth(c);
        }
    }
    return std::max(best, line) / 556.0;
}

quint32 Workbook::addSharedString(const QString &text)
{
    QByteArray encoded = encodeUnicodeString(text);
    // A plain entry with the same bytes is the same string; a linear pass is cheap next to a save.
    for (quint32 i = 0; i < m_sst.size(); ++i) {
        const SharedString &e = m_sst[i];
        if (e.length == quint32(encoded.size())
            && std::memcmp(m_sstData.constData() + e.offset, encoded.constData(), size_t(e.length)) == 0)
            return i;
    }
    // New bytes go only at the end of m_sstData, so earlier offsets, and the indexes cells already
    // hold, stay unchanged.
    SharedString e;
    e.offset = quint32(m_sstData.size());
    e.length = quint32(encoded.size());
    m_sstData.append(encoded);
    m_sst.push_back(e);
    return quint32(m_sst.size() - 1);
}

const Cell *Workbook::findCell(const Sheet &s, int row, int col) const
{
    // Rows are kept sorted by index and each row's cells by column, because rowFor and setCell
    // insert at the lower_bound position. Two binary searches therefore find a cell; a missing row
    // or column gives nullptr.
    auto r = std::lower_bound(s.rows.begin(), s.rows.end(), row,
                              [](const Row &x, int i) { return x.index < i; });
    if (r == s.rows.end() || r->index != row)
        return nullptr;
    auto c = std::lower_bound(r->cells.begin(), r->cells.end(), col,
                              [](const Cell &x, int i) { return x.col < i; });
    if (c == r->cells.end() || c->col != col)
        return nullptr;
    return &*c;
}

Row &Workbook::rowFor(Sheet &s, int row)
{
    // Returns the existing row or inserts an empty one at its sorted place. Inserting moves later
    // rows in the vector, so references taken earlier can become invalid.
    auto r = std::lower_bound(s.rows.begin(), s.rows.end(), row,
                              [](const Row &x, int i) { return x.index < i; });
    if (r != s.rows.end() && r->index == row)
        return *r;
    Row nr;
    nr.index = quint16(row);
    return *s.rows.insert(r, nr);
}

CellValue Workbook::rawCellValue(const Sheet &s, const Cell &c) const
{
    // For Raw cells, a is an offset into s.raw and b counts the bytes of the cell's record plus
    // any records that follow it. Each record is a type word, a length word and the payload.
    const char *p = s.raw.constData() + c.a;
    const char *end = p + c.b;
    const quint16 type = get16(p);
    const quint16 len = get16(p + 2);
    const char *d = p + 4;
    // In BOOLERR, payload byte 6 holds the value and byte 7 tells an error code from a boolean.
    if (type == rt::BoolErr && len >= 8)
        return d[7] ? CellValue::fromError(errorName(quint8(d[6]))) : CellValue::fromBool(d[6] != 0);
    // Text starts at payload offset 6, and decoding stops at the record's end.
    if ((type == rt::Label || type == rt::RString) && len >= 8) {
        QString t;
        decodeUnicodeString(d + 6, d + len, false, t);
        return CellValue::fromText(t);
    }
    if (type == rt::Formula && len >= 14) {
        const char *v = d + 6;
        // The 8-byte formula result is a double unless its last two bytes are 0xFFFF. In that case
        // its first byte selects a boolean (1), an error (2), empty text (3) or a string (0) held
        // in a following STRING record.
        if (get16(v + 6) != 0xFFFF) {
            double x;
            std::memcpy(&x, v, 8);
            return CellValue::fromNumber(x);
        }
        switch (quint8(v[0])) {
        case 1:
            return CellValue::fromBool(v[2] != 0);
        case 2:
            return CellValue::fromError(errorName(quint8(v[2])));
        case 3:
            return CellValue::fromText(QString());
        case 0: {
            // the result string is in the STRING record among the followers
            const char *q = p + 4 + len;
            // Walks the following records inside the cell's window, clipping the decode to end;
            // with no STRING record the text is empty.
            while (q + 4 <= end) {
                const quint16 t2 = get16(q), l2 = get16(q + 2);
                if (t2 == rt::String) {
                    QString t;
                    decodeUnicodeString(q + 4, std::min(end, q + 4 + l2), false, t);
                    return CellValue::fromText(t);
                }
                q += 4 + l2;
            }
            return CellValue::fromText(QString());
        }
        default:
            break;
        }
    }
    // Other record types, or payloads too short, read as an empty value.
    return CellValue();
}

CellValue Workbook::cell(int sheet, int row, int col) const
{
    if (!isWorksheet(sheet))
        return CellValue();
    const Sheet &s = m_sheets[size_t(sheet)];
    const Cell *c = findCell(s, row, col);
    if (!c)
        return CellValue();
    switch (c->kind) {
    // A blank cell reads as empty even though it keeps a format.
    case Cell::Blank:
        return CellValue();
    case Cell::Rk:
    case Cell::Number:
        return CellValue::fromNumber(numberOf(*c));
    case Cell::LabelSst:
        return CellValue::fromText(sharedString(c->a));
    case Cell::Raw:
        return rawCellValue(s, *c);
    }
    return CellValue();
}

quint16 Workbook::xfForNewCell(const Sheet &s, int col) const
{
    // A new cell takes its column's XF, or 15 if the column has no info; col must already be in
    // range, which setCell checks first.
    return s.columns[size_t(col)].present ? s.columns[size_t(col)].xf : 15;
}

bool Workbook::setCell(int sheet, int row, int col, const CellValue &value, Error *error)
{
    if (!isWorksheet(sheet))
        return fail(error, ErrorCode::NoSuchSheet, QStringLiteral("Il foglio indicato non esiste."));
    if (row < 0 || row >= MaxRows || col < 0 || col >= MaxColumns)
        return fail(error, ErrorCode::InvalidAddress,
                    QStringLiteral("La cella indicata è fuori dal foglio (colonne A-IV, righe 1-65536)."));
    Sheet &s = m_sheets[size_t(sheet)];
    Row &r = rowFor(s, row);
    auto it = std::lower_bound(r.cells.begin(), r.cells.end(), col,
                               [](const Cell &x, int i) { return x.col < i; });
    const bool exists = it != r.cells.end() && it->col == col;
    Cell c;
    c.col = quint16(col);
    // An existing cell keeps its own XF whatever value replaces it.
    c.xf = exists ? it->xf : xfForNewCell(s, col);

    switch (value.type) {
    case CellValue::Type::Empty:
        // Clearing a missing cell adds nothing; an existing one becomes Blank rather than being
        // removed.
        if (!exists)
            return true;
        c.kind = Cell::Blank; // the cell keeps its format, as clearing its contents does
        break;
    case CellValue::Type::Text:
        // Text longer than 32767 characters is refused before anything reaches the shared-string
        // table.
        if (value.text.size() > 32767)
            return fail(
                error, ErrorCode::ValueTooLong,
                QStringLiteral("Il testo è troppo lungo per una cella (al massimo 32767 caratteri)."));
        c.kind = Cell::LabelSst;
        c.a = addSharedString(value.text);
        break;
    case CellValue::Type::Number: {
        c.kind = Cell::Number;
        quint64 bits;
        // The double's bits are split exactly as numberOf joins them, with the low half in a.
        std::memcpy(&bits, &value.number, 8);
        c.a = quint32(bits);
        c.b = quint32(bits >> 32);
        break;
    }
    case CellValue::Type::Boolean:
    case CellValue::Type::Error: {
        // Error text is matched back through errorName, and text matching none of these stays
        // 0x2A, the "#N/A" code. A boolean stores 1 or 0 then a zero byte; an error stores its
        // code then 1, the layout rawCellValue reads.
        static const quint8 codes[] = {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A};
        QByteArray d;
        append16(d, quint16(row));
        append16(d, quint16(col));
        append16(d, c.xf);
        if (value.type == CellValue::Type::Boolean) {
            d.append(char(value.number != 0 ? 1 : 0));
            d.append(char(0));
        } else {
            quint8 code = 0x2A;
            for (quint8 k : codes) {
                if (errorName(k) == value.text)
                    code = k;
            }
            d.append(char(code));
            d.append(char(1));
        }
        c.kind = Cell::Raw;
        // rawCellValue reads this record as a type word, a length word and the payload. The XF at
        // payload offset 4 therefore sits at byte 8, where setColumnTextFormat patches it.
        c.a = quint32(s.raw.size());
        appendRecord(s.raw, rt::BoolErr, d);
        c.b = quint32(s.raw.size()) - c.a;
        break;
    }
    }
    // Replacing in place, or inserting at the lower_bound position, keeps the row sorted by
    // column.
    if (exists)
        *it = c;
    else
        r.cells.insert(it, c);
    return true;
}

int Workbook::lastUsedRow(int sheet) const
{
    if (!isWorksheet(sheet))
        return -1;
    const Sheet &s = m_sheets[size_t(sheet)];
    // Rows are sorted, so the search starts from the end. Rows that rowFor created but that hold
    // no cells are skipped, and -1 means the sheet has no cells.
    for (auto r = s.rows.rbegin(); r != s.rows.rend(); ++r) {
        if (!r->cells.empty())
            return r->index;
    }
    return -1;
}

int Workbook::lastUsedColumn(int sheet) const
{
    if (!isWorksheet(sheet))
        return -1;
    int last = -1;
    for (const Row &r : m_sheets[size_t(sheet)].rows) {
        // Cells are sorted by column, so each row's last cell has its highest column.
        if (!r.cells.empty())
            last = std::max(last, int(r.cells.back().col));
    }
    return last;
}

// ---- formats

std::vector<QByteArray> Workbook::xfRecords() const
{
    std::vector<QByteArray> xfs;
    // The position of each XF in this list is the XF index that cells and columns store.
    for (const Record &g : m_globals) {
        if (g.slot == Record::Slot::None && g.type == rt::Xf)
            xfs.push_back(g.data);
    }
    return xfs;
}

QString Workbook::numberFormat(quint16 xf) const
{
    int i = 0;
    quint16 fmt = 0;
    bool found = false;
    for (const Record &g : m_globals) {
        if (g.slot == Record::Slot::None && g.type == rt::Xf) {
            // Counts XF records to reach the xf-th one and reads its format number from bytes 2
            // and 3; an index beyond the table gives an empty string.
            if (i++ == xf && g.data.size() >= 4) {
                fmt = get16(g.data.constData() + 2);
                found = true;
                break;
            }
        }
    }
    if (!found)
        return QString();
    // A FORMAT record with that number supplies the code text. Without one, 49 gives "@", 0 gives
    // "General", and any other number becomes "#n", such as "#14", which formatKind classifies by
    // number.
    for (const Record &g : m_globals) {
        if (g.slot == Record::Slot::None && g.type == rt::Format && g.data.size() >= 5
            && get16(g.data.constData()) == fmt) {
            QString s;
            decodeUnicodeString(g.data.constData() + 2, g.data.constData() + g.data.size(), false, s);
            return s;
        }
    }
    if (fmt == 49)
        return QStringLiteral("@");
    if (fmt == 0)
        return QStringLiteral("General");
    return QStringLiteral("#%1").arg(fmt); // another built-in format
}

quint16 Workbook::textXfFor(quint16 xf)
{
    if (numberFormat(xf) == QLatin1String("@"))
        return xf;
    const std::vector<QByteArray> xfs = xfRecords();
    // Returns xf unchanged when it is outside the table or the table already holds 4050 XFs.
    if (xf >= xfs.size() || xfs.size() >= 4050)
        return xf;
    QByteArray d = xfs[xf];
    if (d.size() < 20)
        return xf;
    set16(d.data() + 2, 49);
    // Example: XF 0's word 0xFFF5 has bit 0x0004, so it becomes (0xFFF5 & 3) | (0 << 4) = 0x0001,
    // and the style bit is dropped.
    quint16 prot = get16(d.constData() + 4);
    if (prot & 0x0004) // a style: the cell format derived from it names it as parent
        prot = quint16((prot & 0x0003) | (quint16(xf) << 4));
    set16(d.data() + 4, prot);
    d[9] = char(quint8(d[9]) | 0x04); // the number format is this cell's own
    // An identical XF that already exists is reused instead of adding another.
    for (size_t i = 0; i < xfs.size(); ++i) {
        if (xfs[i] == d)
            return quint16(i);
    }
    // The copy goes right after the last XF, so its index equals the old count: in a new workbook
    // with 21 XFs, converting XF 15 yields 21.
    auto last = m_globals.end();
    for (auto it = m_globals.begin(); it != m_globals.end(); ++it) {
        if (it->slot == Record::Slot::None && it->type == rt::Xf)
            last = it;
    }
    m_globals.insert(last + 1, rec(rt::Xf, d));
    return quint16(xfs.size());
}

quint16 Workbook::defaultColumnWidth(const Sheet &s) const
{
    // Width in 1/256 of a digit: the default of 8 characters gives 8 * 256 + 271 = 2319, and the
    // result is capped at 65280.
    quint16 chars = 8;
    auto d = findTop(s, rt::DefColWidth);
    if (d != s.records.end() && d->data.size() >= 2)
        chars = get16(d->data.constData());
    // Excel adds a little padding to the default width in characters.
    return quint16(std::min(65280, chars * 256 + 271));
}

void Workbook::setColumnTextFormat(int sheet, int col)
{
    if (!isWorksheet(sheet) || col < 0 || col >= MaxColumns)
        return;
    Sheet &s = m_sheets[size_t(sheet)];
    ColumnInfo &ci = s.columns[size_t(col)];
    // A column with no info of its own first takes the default width and XF 15, so that it can
    // carry a format.
    if (!ci.present) {
        ci.present = true;
        ci.width = defaultColumnWidth(s);
        ci.flags = 0;
        ci.xf = 15;
    }
    ci.xf = textXfFor(ci.xf);
    // Existing cells in the column are converted here; cells created later take the column's XF
    // through xfForNewCell.
    for (Row &r : s.rows) {
        auto it = std::lower_bound(r.cells.begin(), r.cells.end(), col,
                                   [](const Cell &x, int i) { return x.col < i; });
        if (it != r.cells.end() && it->col == col) {
            it->xf = textXfFor(it->xf);
            if (it->kind == Cell::Raw) // the record keeps its own copy of the format index
                set16(s.raw.data() + it->a + 8, it->xf);
        }
    }
}

bool Workbook::isColumnTextFormat(int sheet, int col) const
{
    if (!isWorksheet(sheet) || col < 0 || col >= MaxColumns)
        return false;
    const ColumnInfo &ci = m_sheets[size_t(sheet)].columns[size_t(col)];
    // Only a column with info of its own can count as text-formatted.
    return ci.present && numberFormat(ci.xf) == QLatin1String("@");
}

bool Workbook::isCellTextFormat(int sheet, int row, int col) const
{
    if (!isWorksheet(sheet))
        return false;
    const Cell *c = findCell(m_sheets[size_t(sheet)], row, col);
    // An existing cell's own format decides, whatever its column says; only an empty position
    // falls back to the column.
    return c ? numberFormat(c->xf) == QLatin1String("@") : isColumnTextFormat(sheet, col);
}

QString Workbook::cellNumberFormat(int sheet, int row, int col) const
{
    if (!isWorksheet(sheet))
        return QString();
    const Sheet &s = m_sheets[size_t(sheet)];
    const Cell *c = findCell(s, row, col);
    if (c)
        return numberFormat(c->xf);
    // A missing cell takes its column's format, or "General" if the column has no info.
    return s.columns[size_t(col)].present ? numberFormat(s.columns[size_t(col)].xf)
                                          : QStringLiteral("General");
}

bool Workbook::uses1904Dates() const
{
    for (const Record &g : m_globals) {
        // Reads the DATE1904 record that createNew writes; if it is absent, the 1900 system
        // applies.
        if (g.slot == Record::Slot::None && g.type == 0x0022 && g.data.size() >= 2)
            return get16(g.data.constData()) != 0;
    }
    return false;
}

namespace {

// What a format shows, judged from its codes outside quotes, escapes and brackets.
enum class FormatKind { Plain, Date, DateTime, Time, Percent };

FormatKind formatKind(const QString &format)
{
    // Formats without a FORMAT record arrive as "#n" from numberFormat and are classified by fixed
    // number ranges; any other number is Plain.
    static const QRegularExpression builtin(QStringLiteral("^#(\\d+)$"));
    const auto m = builtin.match(format);
    if (m.hasMatch()) {
        const int id = m.captured(1).toInt();
        if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
            return FormatKind::Date;
        if (id == 22)
            return FormatKind::DateTime;
        if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
            return FormatKind::Time;
        if (id == 9 || id == 10)
            return FormatKind::Percent;
        return FormatKind::Plain;
    }
    QString codes;
    bool quoted = false;
    int bracket = 0;
    // Keeps lowercase code letters outside quotes and brackets. A backslash, '_' or '*' also skips
    // the character after it, so "\d" and "[Red]" never count as date codes.
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*'))
            ++i;
        else if (c == QLatin1Char('['))
            ++bracket;
        else if (c == QLatin1Char(']'))
            --bracket;
        else if (c == QLatin1Char(';'))
            break; // the first section decides
        else if (bracket == 0)
            codes += c.toLower();
    }
    if (codes == QLatin1String("general") || codes == QLatin1String("standard"))
        return FormatKind::Plain;
    // 'm' means months only when no 'h' is present, so "h:mm" is Time and "mm/yy" is Date.
    // "dd/mm/yyyy hh:mm" has both and is DateTime; "0.0%" is Percent.
    const bool date = codes.contains(QLatin1Char('d')) || codes.contains(QLatin1Char('y'))
        || (codes.contains(QLatin1Char('m')) && !codes.contains(QLatin1Char('h')));
    const bool time = codes.contains(QLatin1Char('h')) || codes.contains(QLatin1Char('s'));
    if (date && time)
        return FormatKind::DateTime;
    if (date)
        return FormatKind::Date;
    if (time)
        return FormatKind::Time;
    if (codes.contains(QLatin1Char('%')))
        return FormatKind::Percent;
    return FormatKind::Plain;
}

} // namespace

static QString shownAs(const CellValue &v, FormatKind kind, bool date1904)
{
    // Only a number with a non-Plain kind is rendered specially; anything else uses the value's
    // own text.
    if (v.type != CellValue::Type::Number || kind == FormatKind::Plain)
        return v.toText();
    // Example: 0.125 becomes formatNumber(12.5) followed by '%'.
    if (kind == FormatKind::Percent)
        return formatNumber(v.number * 100) + QLatin1Char('%');
    if (v.number < 0 || v.number > 2958465.0) // outside the calendar the spreadsheet knows
        return v.toText();
    // Serial day numbers; the 1900 system counts a 29 February 1900 that never was.
    double serial = v.number;
    QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 31);
    // In the 1900 system, serials from 60 upward move down one day so that the base plus the
    // serial matches the calendar; serials below 60 count from the base unchanged.
    if (!date1904 && serial >= 60)
        serial -= 1;
    const qint64 days = qint64(std::floor(serial));
    // The day fraction becomes milliseconds rounded to the nearest one: 0.75 gives 64800000 ms,
    // which a Time format shows as 18:00:00.
    const qint64 msecs = qint64(std::llround((serial - double(days)) * 86400000.0));
    const QDateTime at = QDateTime(base.addDays(days), QTime(0, 0)).addMSecs(msecs);
    switch (kind) {
    case FormatKind::Date:
        return at.date().toString(QStringLiteral("dd/MM/yyyy"));
    case FormatKind::Time:
        return at.time().toString(QStringLiteral("HH:mm:ss"));
    default:
        return at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
}

QString Workbook::displayText(int sheet, int row, int col) const
{
    const CellValue v = cell(sheet, row, col);
    // Non-numbers skip the format lookup entirely.
    if (v.type != CellValue::Type::Number)
        return v.toText();
    return shownAs(v, formatKind(cellNumberFormat(sheet, row, col)), uses1904Dates());
}

// ---- panes

void Workbook::freezeRows(int sheet, int rows)
{
    // Counts below 1 or at MaxRows and above, and non-worksheets, are ignored.
    if (!isWorksheet(sheet) || rows < 1 || rows >= MaxRows)
        return;
    if (frozenRows(sheet) == rows)
        return; // already so: keep the operator's selection
    Sheet &s = m_sheets[size_t(sheet)];
    auto w2 = findTop(s, rt::Window2, s.records.begin());
    // A sheet without WINDOW2 gets one inserted before its last record, taken to be EOF, and
    // selected if the sheet is active.
    if (w2 == s.records.end()) {
        auto eof = s.records.end() - 1;
        w2 = s.records.insert(eof, rec(rt::Window2, window2Data(sheet == m_activeSheet)));
    }
    // A short WINDOW2 is zero-padded to 18 bytes before its flags are written.
    if (w2->data.size() < 10)
        w2->data.resize(18, '\0');
    // frozenRows later tests the 0x0008 bit of this same word.
    set16(w2->data.data(), get16(w2->data.constData()) | 0x0108);

    // PANE and SELECTION follow WINDOW2 (after an optional PLV or SCL): replace them.
    auto at = w2 + 1;
    while (at != s.records.end() && at->slot == Record::Slot::None && !at->nested
           && (at->type == 0x088B || at->type == 0x00A0))
        ++at;
    // Any PANE and SELECTION records already in that position are erased, so repeated calls leave
    // a single set.
    while (at != s.records.end() && at->slot == Record::Slot::None && !at->nested
           && (at->type == rt::Pane || at->type == rt::Selection))
        at = s.records.erase(at);
    // The second word holds the row count, which frozenRows reads back: after freezeRows(s, 1),
    // frozenRows(s) returns 1.
    QByteArray pane = u16s({0, rows, rows, 0});
    pane.append(char(2)); // the bottom pane is the active one
    pane.append(char(0));
    QByteArray top = bytes({3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    QByteArray bottom = bytes({2});
    bottom.append(u16s({rows, 0, 0, 1, rows, rows}));
    bottom.append(bytes({0, 0}));
    // PANE and the two SELECTION records are inserted in that order, each one after the previous.
    at = s.records.insert(at, rec(rt::Pane, pane));
    at = s.records.insert(at + 1, rec(rt::Selection, top));
    s.records.insert(at + 1, rec(rt::Selection, bottom));
}

int Workbook::frozenRows(int sheet) const
{
    if (!isWorksheet(sheet))
        return 0;
    const Sheet &s = m_sheets[size_t(sheet)];
    auto w2 = findTop(s, rt::Window2);
    // Both the 0x0008 flag on WINDOW2 and a PANE of at least 4 bytes are needed; otherwise the
    // result is 0.
    if (w2 == s.records.end() || w2->data.size() < 2 || !(get16(w2->data.constData()) & 0x0008))
        return 0;
    auto pane = findTop(s, rt::Pane);
    if (pane == s.records.end() || pane->data.size() < 4)
        return 0;
    return get16(pane->data.constData() + 2);
}

// ---- column widths

QString Workbook::cellDisplayText(const Sheet &s, const Cell &c) const
{
    switch (c.kind) {
    case Cell::Blank:
        return QString();
    case Cell::LabelSst:
        return sharedString(c.a);
    case Cell::Raw:
        return rawCellValue(s, c).toText();
    default: {
        // numbers as General shows them, at most 11 characters
        QString t = QString::number(numberOf(c), 'g', 10);
        return t.size() > 11 ? t.left(11) : t;
    }
    }
}

void Workbook::autoFitUsedColumns(int sheet)
{
    if (!isWorksheet(sheet))
        return;
    Sheet &s = m_sheets[size_t(sheet)];

    // Fonts and XFs, to scale each cell's text by its font.
    std::vector<std::pair<int, bool>> fonts; // height in twips, bold
    for (const Record &g : m_globals) {
        // Records the height word at offset 0 and the weight word at offset 6, counting a weight
        // of 700 or more as bold.
        if (g.slot == Record::Slot::None && g.type == 0x0031 && g.data.size() >= 8)
            fonts.emplace_back(get16(g.data.constData()), get16(g.data.constData() + 6) >= 700);
    }
    const std::vector<QByteArray> xfs = xfRecords();
    // The first font's height is the unit; 200 is used when there are no fonts, and max(1, …)
    // avoids a division by zero.
    const int baseHeight = fonts.empty() ? 200 : std::max(1, fonts.front().first);
    auto scaleFor = [&](quint16 xf) {
        if (xf >= xfs.size() || xfs[xf].size() < 2)
            return 1.0;
        int f = get16(xfs[xf].constData());
        if (f >= 4) // font index 4 is never used; the rest count from 1 after it
            --f;
        if (f < 0 || size_t(f) >= fonts.size())
            return 1.0;
        // Scale is the height over the base height, times 1.08 for bold: a bold 240-twip font
        // against a base of 200 gives 1.2 * 1.08 = 1.296. XFs or fonts out of range scale by 1.
        return double(fonts[size_t(f)].first) / baseHeight * (fonts[size_t(f)].second ? 1.08 : 1.0);
    };

    // Excel leaves merged cells out of the fit.
    std::vector<std::array<int, 4>> merged;
    for (const Record &r : s.records) {
        if (r.slot != Record::Slot::None || r.nested || r.type != rt::MergeCells || r.data.size() < 2)
            continue;
        const int n = get16(r.data.constData());
        // Each range is 8 bytes: first row, last row, first column, last column. The loop stops at
        // the payload end whatever the count says, and ranges within a single column stay in the
        // fit.
        for (int i = 0; i < n && 2 + 8 * (i + 1) <= r.data.size(); ++i) {
            const char *m = r.data.constData() + 2 + 8 * i;
            if (get16(m + 4) != get16(m + 6))
                merged.push_back({get16(m), get16(m + 2), get16(m + 4), get16(m + 6)});
        }
    }

    // Format kinds are worked out once per XF, not once per cell.
    std::vector<FormatKind> kinds(xfs.size());
    for (size_t i = 0; i < xfs.size(); ++i)
        kinds[i] = formatKind(numberFormat(quint16(i)));
    const bool date1904 = uses1904Dates();

    std::array<double, MaxColumns> widest{};
    std::array<bool, MaxColumns> used{};
    for (const Row &r : s.rows) {
        for (const Cell &c : r.cells) {
            if (c.kind == Cell::Blank)
                continue;
            double width;
            // Shared strings are measured from their stored bytes; other cells through their
            // display text, with numbers in date, time or percent formats rendered as shownAs
            // shows them.
            if (c.kind == Cell::LabelSst) {
                width = sharedStringWidth(c.a);
            } else {
                QString t = cellDisplayText(s, c);
                if ((c.kind == Cell::Number || c.kind == Cell::Rk) && c.xf < kinds.size()
                    && kinds[c.xf] != FormatKind::Plain)
                    t = shownAs(CellValue::fromNumber(numberOf(c)), kinds[c.xf], date1904);
                width = textWidthInDigits(t);
            }
            // Empty text and merged cells leave the column unmarked, so its width is kept unless
            // another cell in it counts.
            if (width <= 0)
                continue;
            bool inMerge = false;
            for (const auto &m : merged) {
                if (r.index >= m[0] && r.index <= m[1] && c.col >= m[2] && c.col <= m[3])
                    inMerge = true;
            }
            if (inMerge)
                continue;
            used[c.col] = true;
            widest[c.col] = std::max(widest[c.col], width * scaleFor(c.xf));
        }
    }
    // Only columns marked used change; a column gaining info here also takes XF 15.
    for (int col = 0; col < MaxColumns; ++col) {
        if (!used[size_t(col)])
            continue;
        ColumnInfo &ci = s.columns[size_t(col)];
        if (!ci.present) {
            ci.present = true;
            ci.xf = 15;
            ci.flags = 0;
        }
        // Adds a 1.25-digit margin, scales to 1/256 of a digit, rounds up and caps at 65280: a
        // widest text of 10 digits gives ceil(11.25 * 256) = 2880.
        ci.width = quint16(
            std::min(65280.0, std::ceil((widest[size_t(col)] + 1.25) * 256))); // with the margin cells keep
        ci.flags |= 0x0002;                                                    // a width of its own
    }
}

int Workbook::columnWidth(int sheet, int col) const
{
    if (!isWorksheet(sheet) || col < 0 || col >= MaxColumns)
        return 0;
    const Sheet &s = m_sheets[size_t(sheet)];
    // Returns the column's own width if it has info, otherwise the sheet default, both in 1/256 of
    // a digit.
    return s.columns[size_t(col)].present ? s.columns[size_t(col)].width : defaultColumnWidth(s);
}

} // namespace gestione::xls
