#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace gestione::xls {

// Record types of BIFF8 that this code reads or writes: the only place where their numbers appear.
namespace rt {
constexpr quint16 Formula = 0x0006;
constexpr quint16 Formula3 = 0x0206; // BIFF3's number, found in some BIFF8 files
constexpr quint16 Formula4 = 0x0406; // BIFF4's
constexpr quint16 Eof = 0x000A;
constexpr quint16 CalcPrecision = 0x000E;
constexpr quint16 Protect = 0x0012;
constexpr quint16 Password = 0x0013;
constexpr quint16 WinProtect = 0x0019;
constexpr quint16 Selection = 0x001D;
constexpr quint16 Date1904 = 0x0022;
constexpr quint16 FilePass = 0x002F;
constexpr quint16 Font = 0x0031;
constexpr quint16 Continue = 0x003C;
constexpr quint16 Window1 = 0x003D;
constexpr quint16 Backup = 0x0040;
constexpr quint16 Pane = 0x0041;
constexpr quint16 CodePage = 0x0042;
constexpr quint16 DefColWidth = 0x0055;
constexpr quint16 WriteAccess = 0x005C;
constexpr quint16 ColInfo = 0x007D;
constexpr quint16 WsBool = 0x0081;
constexpr quint16 BoundSheet = 0x0085;
constexpr quint16 WriteProt = 0x0086;
constexpr quint16 Country = 0x008C;
constexpr quint16 HideObj = 0x008D;
constexpr quint16 Scl = 0x00A0;
constexpr quint16 MulRk = 0x00BD;
constexpr quint16 MulBlank = 0x00BE;
constexpr quint16 Mms = 0x00C1;
constexpr quint16 RString = 0x00D6;
constexpr quint16 DbCell = 0x00D7;
constexpr quint16 BookBool = 0x00DA;
constexpr quint16 Xf = 0x00E0;
constexpr quint16 InterfaceHdr = 0x00E1;
constexpr quint16 InterfaceEnd = 0x00E2;
constexpr quint16 MergeCells = 0x00E5;
constexpr quint16 Sst = 0x00FC;
constexpr quint16 LabelSst = 0x00FD;
constexpr quint16 ExtSst = 0x00FF;
constexpr quint16 RrTabId = 0x013D;
constexpr quint16 RrdHead = 0x0138;
constexpr quint16 UsesElfs = 0x0160;
constexpr quint16 Dsf = 0x0161;
constexpr quint16 UsrExcl = 0x0194;
constexpr quint16 FileLock = 0x0195;
constexpr quint16 RrdInfo = 0x0196;
constexpr quint16 Prot4Rev = 0x01AF;
constexpr quint16 RefreshAll = 0x01B7;
constexpr quint16 Prot4RevPass = 0x01BC;
constexpr quint16 Dimensions = 0x0200;
constexpr quint16 Blank = 0x0201;
constexpr quint16 Number = 0x0203;
constexpr quint16 Label = 0x0204;
constexpr quint16 BoolErr = 0x0205;
constexpr quint16 String = 0x0207;
constexpr quint16 Row = 0x0208;
constexpr quint16 Index = 0x020B;
constexpr quint16 Array = 0x0221;
constexpr quint16 DefaultRowHeight = 0x0225;
constexpr quint16 Table = 0x0236;
constexpr quint16 Window2 = 0x023E;
constexpr quint16 Rk = 0x027E;
constexpr quint16 Style = 0x0293;
constexpr quint16 Format = 0x041E;
constexpr quint16 ShrFmla = 0x04BC;
constexpr quint16 XfCrc = 0x087C;
constexpr quint16 Plv = 0x088B;
constexpr quint16 Bof = 0x0809;
constexpr quint16 Bof2 = 0x0009; // BIFF2
constexpr quint16 Bof3 = 0x0209; // BIFF3
constexpr quint16 Bof4 = 0x0409; // BIFF4
} // namespace rt

constexpr int MaxRecordData = 8224;
constexpr int MaxRows = 65536;
constexpr int MaxColumns = 256;
constexpr int MaxCellText = 32767;

// The BOF record: its version, and the kind of substream it opens.
namespace bof {
constexpr quint16 Biff8 = 0x0600;
constexpr quint16 Globals = 0x0005;
constexpr quint16 Worksheet = 0x0010;
constexpr quint16 Chart = 0x0020;
constexpr quint16 MacroSheet = 0x0040;
} // namespace bof

// The option byte of a BIFF8 string.
namespace strflag {
constexpr quint8 HighByte = 0x01; // two bytes a character; else only the low bytes are stored
constexpr quint8 Phonetic = 0x04; // phonetic data (of the size given) after the formatting runs
constexpr quint8 RichText = 0x08; // formatting runs (of the count given, 4 bytes each) after the characters
} // namespace strflag

// WINDOW2 options.
namespace window2 {
constexpr quint16 Frozen = 0x0008;
constexpr quint16 FrozenNoSplit = 0x0100;
constexpr quint16 Selected = 0x0200;
constexpr quint16 Paged = 0x0400; // the sheet shown
} // namespace window2

// XF fields.
namespace xf {
constexpr quint16 DefaultCell = 15; // the cell format of cells and columns without one of their own
constexpr quint16 TextFormat = 49;  // the built-in number format "@"
constexpr quint16 IsStyle = 0x0004; // in the protection word; the parent's index is in its high 12 bits
constexpr quint16 ProtectionBits = 0x0003;
constexpr quint8 OwnNumberFormat = 0x04; // in the used-attributes byte (offset 9)
} // namespace xf

constexpr quint16 ColInfoUserSet = 0x0002; // COLINFO: the width was set, not the default
constexpr quint16 FormulaNotNumber
    = 0xFFFF; // FORMULA: these top bytes of the result mean a string, bool or error

inline quint16 get16(const char *p)
{
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}

inline quint32 get32(const char *p)
{
    return quint32(get16(p)) | (quint32(get16(p + 2)) << 16);
}

inline void set16(char *p, quint16 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

inline void set32(char *p, quint32 v)
{
    set16(p, quint16(v & 0xFFFF));
    set16(p + 2, quint16(v >> 16));
}

inline void append16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

inline void append32(QByteArray &b, quint32 v)
{
    append16(b, quint16(v & 0xFFFF));
    append16(b, quint16(v >> 16));
}

// Record data written out by hand: bytes, or 16-bit little-endian values.
QByteArray byteList(std::initializer_list<int> values);
QByteArray u16s(std::initializer_list<int> values);

// True when all characters fit the one-byte ("compressed") form of BIFF8 strings.
bool fitsCompressed(const QString &s);

// The characters of a string as BIFF8 stores them: one byte each when compressed, else two (UTF-16LE).
void appendChars(QByteArray &out, const QString &s, bool compressed);
// An XLUnicodeString (cch u16, flags, characters) or a ShortXLUnicodeString (cch u8).
QByteArray encodeUnicodeString(const QString &s, bool shortForm = false);

// The header of a BIFF8 string: character count, option byte, and the counts of the formatting runs
// and phonetic data that follow the characters.
struct StringHeader
{
    int count = 0;        // characters (UTF-16 code units)
    quint8 flags = 0;     // strflag
    quint16 runs = 0;     // formatting runs
    quint32 phonetic = 0; // bytes of phonetic data
    int size = 0;         // bytes of the header itself

    bool highByte() const { return flags & strflag::HighByte; }
    int charWidth() const { return highByte() ? 2 : 1; }
    qsizetype charBytes() const { return qsizetype(count) * charWidth(); }
    // What follows the characters: the runs, then the phonetic data.
    qsizetype tailBytes() const { return qsizetype(runs) * 4 + qsizetype(phonetic); }
    qsizetype totalBytes() const { return size + charBytes() + tailBytes(); }

    // Bytes of a header with these options: the count (1 byte in the short form, else 2), the option
    // byte, then the run count and the phonetic size when present.
    static int sizeFor(quint8 flags, bool shortForm)
    {
        return (shortForm ? 2 : 3) + ((flags & strflag::RichText) ? 2 : 0)
            + ((flags & strflag::Phonetic) ? 4 : 0);
    }
};

// Parses the header of an XLUnicodeString (cch u16) or ShortXLUnicodeString (cch u8) at p; false when
// it runs past end.
inline bool parseStringHeader(const char *p, const char *end, bool shortForm, StringHeader &h)
{
    const int fixed = shortForm ? 2 : 3;
    if (end - p < fixed)
        return false;
    h = StringHeader{};
    h.count = shortForm ? quint8(p[0]) : get16(p);
    h.flags = quint8(p[fixed - 1]);
    h.size = StringHeader::sizeFor(h.flags, shortForm);
    if (end - p < h.size)
        return false;
    const char *q = p + fixed;
    if (h.flags & strflag::RichText) {
        h.runs = get16(q);
        q += 2;
    }
    if (h.flags & strflag::Phonetic)
        h.phonetic = get32(q);
    return true;
}

// Calls f(unit) for each of the `count` UTF-16 code units of a BIFF8 string's characters at p: one
// byte each, or two when highByte. The one reading of stored characters.
template<typename F>
void forEachStoredChar(const char *p, int count, bool highByte, F &&f)
{
    if (highByte) {
        for (int i = 0; i < count; ++i)
            f(char16_t(get16(p + 2 * i)));
    } else {
        for (int i = 0; i < count; ++i)
            f(char16_t(quint8(p[i])));
    }
}

// Appends the characters of a BIFF8 string at p (at most end) to out; false when they do not fit.
bool decodeChars(const char *p, const char *end, int count, bool highByte, QString &out, const char **next);

// Reads data that were split into parts where CONTINUE records began, as the shared strings or a long
// text are: the characters of a string that go on in the next part start there with an option byte of
// their own (the width may change there); anything else simply goes on.
class ContinuedReader
{
public:
    explicit ContinuedReader(const std::vector<QByteArrayView> &parts, qsizetype pos = 0)
        : m_parts(parts)
        , m_pos(pos)
    { }

    // Moves past the parts that are used up; true when none is left.
    bool atEnd();
    // The rest of the current part.
    QByteArrayView rest() const;
    void skip(qsizetype n) { m_pos += n; } // within rest()
    bool readBytes(char *out, qsizetype n);
    // The header of an XLUnicodeString, which may itself run into the next part.
    bool readHeader(StringHeader &h);
    // The characters of the string whose header was just read, appended to out.
    bool readChars(const StringHeader &h, QString &out);

private:
    const std::vector<QByteArrayView> &m_parts;
    size_t m_part = 0;
    qsizetype m_pos = 0;
};

// The XLUnicodeString at `at` in the first of the parts, its characters going on across the others;
// empty when it does not fit.
QString continuedString(const std::vector<QByteArrayView> &parts, qsizetype at);

// Decodes an XLUnicodeString (cch u16) or ShortXLUnicodeString (cch u8) at p into out, replacing
// what it held.
bool decodeUnicodeString(const char *p, const char *end, bool shortForm, QString &out,
                         const char **next = nullptr);

} // namespace gestione::xls
