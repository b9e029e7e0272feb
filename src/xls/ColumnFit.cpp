// Column widths: the default, and the fit of a column to its longest content, measured without a
// renderer on Arial's advance widths.
#include "BiffRecords.h"
#include "XlsWorkbook.h"

#include <cmath>
#include <cstring>

namespace gestione::xls {
namespace {

// A shared string too wide for its width to be kept in 16 bits: measured again when needed.
constexpr quint16 WideString = 0xFFFF;

// Arial advance widths in 1/1000 em; a digit is 556, the unit of column widths.
int arialWidth(QChar c)
{
    static const char *narrow = "fijlrtIJ.,:;!'|/\\()[]{}- ";
    const ushort u = c.unicode();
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
    const QChar base = c.decompositionTag() == QChar::Canonical ? c.decomposition().at(0) : c;
    if (base != c)
        return arialWidth(base);
    if (base.isUpper())
        return QStringLiteral("BEKPSVXYAL").contains(base)
            ? 667
            : (QStringLiteral("FTZ").contains(base) ? 611 : 722);
    if (base.isLower())
        return QStringLiteral("cksvxyz").contains(base) ? 500 : 556;
    return 556;
}

// Latin-1 widths are looked up: a column fit measures every character of every cell.
const std::array<short, 256> &latin1Widths()
{
    static const std::array<short, 256> table = [] {
        std::array<short, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = short(arialWidth(QChar(i)));
        return t;
    }();
    return table;
}

int charWidth(QChar c)
{
    return c.unicode() < 256 ? latin1Widths()[c.unicode()] : arialWidth(c);
}

// The width of a text's widest line in 1/1000 em, its characters given one by one.
class WidestLine
{
public:
    void add(char16_t c)
    {
        if (c == u'\n') {
            m_widest = std::max(m_widest, m_line);
            m_line = 0;
        } else {
            m_line += charWidth(QChar(c));
        }
    }
    int width() const { return std::max(m_widest, m_line); }

private:
    int m_line = 0;
    int m_widest = 0;
};

double textWidthInDigits(const QString &text)
{
    WidestLine w;
    for (QChar c : text)
        w.add(c.unicode());
    return w.width() / 556.0;
}

// Merged areas wider than one column: Excel leaves their cells out of the fit.
struct MergedArea
{
    int firstRow, lastRow, firstCol, lastCol;
};

std::vector<MergedArea> mergedAreas(const Sheet &s)
{
    std::vector<MergedArea> merged;
    for (const Record &r : s.records) {
        if (!r.isTop(rt::MergeCells) || r.data.size() < 2)
            continue;
        const int n = get16(r.data.constData());
        for (int i = 0; i < n && 2 + 8 * (i + 1) <= r.data.size(); ++i) {
            const char *m = r.data.constData() + 2 + 8 * i;
            if (get16(m + 4) != get16(m + 6))
                merged.push_back({get16(m), get16(m + 2), get16(m + 4), get16(m + 6)});
        }
    }
    return merged;
}

bool inMergedArea(const std::vector<MergedArea> &merged, int row, int col)
{
    return std::any_of(merged.begin(), merged.end(), [&](const MergedArea &m) {
        return row >= m.firstRow && row <= m.lastRow && col >= m.firstCol && col <= m.lastCol;
    });
}

// The widest content plus the margin cells keep, as a width of the column's own.
void setFittedWidths(Sheet &s, const std::array<double, MaxColumns> &widest,
                     const std::array<bool, MaxColumns> &used)
{
    for (int col = 0; col < MaxColumns; ++col) {
        if (!used[size_t(col)])
            continue;
        ColumnInfo &ci = s.columns[size_t(col)];
        if (!ci.present) {
            ci.present = true;
            ci.xf = xf::DefaultCell;
            ci.flags = 0;
        }
        ci.width = quint16(std::min(65280.0, std::ceil((widest[size_t(col)] + 1.25) * 256)));
        ci.flags |= ColInfoUserSet;
    }
}

} // namespace

quint16 Workbook::defaultColumnWidth(const Sheet &s) const
{
    quint16 chars = 8;
    auto d = s.find(rt::DefColWidth);
    if (d != s.records.end() && d->data.size() >= 2)
        chars = get16(d->data.constData());
    // Excel adds a little padding to the default width in characters.
    return quint16(std::min(65280, chars * 256 + 271));
}

// Width of a shared string's longest line in 1/1000 em, measured on the stored characters without
// building the text.
int Workbook::sharedStringWidth(quint32 index) const
{
    const QByteArrayView e = m_strings.encoded(index);
    StringHeader h;
    if (!parseStringHeader(e.constData(), e.constData() + e.size(), false, h))
        return 0;
    WidestLine w;
    forEachStoredChar(e.constData() + h.size, h.count, h.highByte(), [&w](char16_t c) { w.add(c); });
    return w.width();
}

// The widths of all shared strings, measured in table order the first time (a pass over the table
// in memory order, where a column fit would jump about it) and for new strings as they come.
const std::vector<quint16> &Workbook::sharedStringWidths() const
{
    for (quint32 i = quint32(m_sstWidths.size()); i < m_strings.size(); ++i)
        m_sstWidths.push_back(quint16(std::min(int(WideString), sharedStringWidth(i))));
    return m_sstWidths;
}

QString Workbook::cellDisplayText(const CellView &c) const
{
    switch (c.kind) {
    case Cell::Blank:
        return QString();
    case Cell::LabelSst:
        return m_strings.text(c.stringIndex);
    case Cell::Records:
        return valueOfRecords(c.records).toText();
    default: {
        // numbers as General shows them, at most 11 characters; whole ones, the usual, without the
        // slow general conversion
        const double v = c.number;
        if (v == std::trunc(v) && std::abs(v) < 1e10)
            return QString::number(qint64(v));
        QString t = QString::number(v, 'g', 10);
        return t.size() > 11 ? t.left(11) : t;
    }
    }
}

// How much wider than the first font each XF's font draws, by XF index.
std::vector<double> Workbook::fontScales() const
{
    std::vector<std::pair<int, bool>> fonts; // height in twips, bold
    for (const Record &g : m_globals) {
        if (g.isTop(rt::Font) && g.data.size() >= 8)
            fonts.emplace_back(get16(g.data.constData()), get16(g.data.constData() + 6) >= 700);
    }
    const std::vector<QByteArray> xfs = xfRecords();
    const int baseHeight = fonts.empty() ? 200 : std::max(1, fonts.front().first);
    std::vector<double> scales(xfs.size(), 1.0);
    for (size_t xf = 0; xf < xfs.size(); ++xf) {
        if (xfs[xf].size() < 2)
            continue;
        int f = get16(xfs[xf].constData());
        if (f >= 4) // font index 4 is never used; the rest count from 1 after it
            --f;
        if (f >= 0 && size_t(f) < fonts.size())
            scales[xf] = double(fonts[size_t(f)].first) / baseHeight * (fonts[size_t(f)].second ? 1.08 : 1.0);
    }
    return scales;
}

// Width of what the cell shows, in digit widths of the first font.
double Workbook::cellWidth(const CellView &c, const std::vector<FormatKind> &kinds,
                           const std::vector<quint16> &stringWidths) const
{
    if (c.kind == Cell::LabelSst) {
        const int units = c.stringIndex < stringWidths.size() ? stringWidths[c.stringIndex] : 0;
        return (units == WideString ? sharedStringWidth(c.stringIndex) : units) / 556.0;
    }
    QString t = cellDisplayText(c);
    if ((c.kind == Cell::Number || c.kind == Cell::Rk) && c.xf < kinds.size()
        && kinds[c.xf] != FormatKind::Plain)
        t = shownAs(CellValue::fromNumber(c.number), c.xf);
    return textWidthInDigits(t);
}

void Workbook::autoFitUsedColumns(int sheet)
{
    if (!isWorksheet(sheet))
        return;
    Sheet &s = m_sheets[size_t(sheet)];
    const std::vector<double> scales = fontScales();
    const std::vector<MergedArea> merged = mergedAreas(s);
    const std::vector<FormatKind> &kinds = formats().kinds;
    const std::vector<quint16> &stringWidths = sharedStringWidths();

    std::array<double, MaxColumns> widest{};
    std::array<bool, MaxColumns> used{};
    // Read where the cells are kept: the fit changes the columns' widths, not the cells.
    s.cells.forEach([&](const CellView &c) {
        if (c.kind == Cell::Blank)
            return;
        const double width = cellWidth(c, kinds, stringWidths);
        if (width <= 0 || inMergedArea(merged, c.row, c.col))
            return;
        used[c.col] = true;
        const double scale = c.xf < scales.size() ? scales[c.xf] : 1.0;
        widest[c.col] = std::max(widest[c.col], width * scale);
    });
    setFittedWidths(s, widest, used);
}

int Workbook::columnWidth(int sheet, int col) const
{
    if (!isWorksheet(sheet) || col < 0 || col >= MaxColumns)
        return 0;
    const Sheet &s = m_sheets[size_t(sheet)];
    return s.columns[size_t(col)].present ? s.columns[size_t(col)].width : defaultColumnWidth(s);
}
} // namespace gestione::xls
