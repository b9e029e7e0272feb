// Number formats: which one a cell or column has, what it shows, and the text format "@".
#include "BiffRecords.h"
#include "XlsWorkbook.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace gestione::xls {
namespace {

constexpr int BuiltinElapsed = 46; // "[h]:mm:ss"

// "[h]", "[mm]", "[ss]" and the like: a unit counted past the next larger one.
bool isElapsedUnit(QStringView inBrackets)
{
    if (inBrackets.isEmpty())
        return false;
    const QChar unit = inBrackets.front().toLower();
    if (unit != QLatin1Char('h') && unit != QLatin1Char('m') && unit != QLatin1Char('s'))
        return false;
    for (QChar c : inBrackets) {
        if (c.toLower() != unit)
            return false;
    }
    return true;
}

// A piece of an elapsed-time format: a unit (hours, minutes, seconds, fraction of a second) with its
// least number of digits, or text shown as it is.
struct TimePart
{
    enum Kind : quint8 { Hours, Minutes, Seconds, Fraction, Text } kind;
    int digits = 1;
    bool elapsed = false;
    QString text;
};

std::vector<TimePart> timeParts(const QString &format)
{
    std::vector<TimePart> parts;
    auto text = [&](QStringView t) {
        if (parts.empty() || parts.back().kind != TimePart::Text)
            parts.push_back(TimePart{TimePart::Text, 0, false, QString()});
        parts.back().text += t;
    };
    auto run = [&](qsizetype i, QChar letter) {
        qsizetype n = 0;
        while (i + n < format.size() && format[i + n].toLower() == letter)
            ++n;
        return n;
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        const QChar lower = c.toLower();
        if (c == QLatin1Char(';')) {
            break;
        } else if (c == QLatin1Char('"')) {
            const qsizetype close = format.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? format.size() : close;
            text(QStringView(format).sliced(i + 1, end - i - 1));
            i = end;
        } else if (c == QLatin1Char('\\') && i + 1 < format.size()) {
            text(QStringView(format).sliced(++i, 1));
        } else if (c == QLatin1Char('_') && i + 1 < format.size()) {
            text(QStringLiteral(" ")); // room as wide as the character that follows
            ++i;
        } else if (c == QLatin1Char('*') && i + 1 < format.size()) {
            ++i; // a fill to the cell's width: nothing in a text
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = format.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                break;
            const QStringView inside = QStringView(format).sliced(i + 1, close - i - 1);
            if (isElapsedUnit(inside)) {
                const QChar u = inside.front().toLower();
                parts.push_back(TimePart{u == QLatin1Char('h')       ? TimePart::Hours
                                             : u == QLatin1Char('m') ? TimePart::Minutes
                                                                     : TimePart::Seconds,
                                         int(inside.size()), true, QString()});
            }
            i = close;
        } else if (lower == QLatin1Char('h') || lower == QLatin1Char('m') || lower == QLatin1Char('s')) {
            const qsizetype n = run(i, lower);
            parts.push_back(TimePart{lower == QLatin1Char('h')       ? TimePart::Hours
                                         : lower == QLatin1Char('m') ? TimePart::Minutes
                                                                     : TimePart::Seconds,
                                     int(std::min<qsizetype>(n, 2)), false, QString()});
            i += n - 1;
        } else if (c == QLatin1Char('.') && i + 1 < format.size() && format[i + 1] == QLatin1Char('0')
                   && !parts.empty() && parts.back().kind == TimePart::Seconds) {
            const qsizetype n = run(i + 1, QLatin1Char('0'));
            parts.push_back(TimePart{TimePart::Fraction, int(std::min<qsizetype>(n, 3)), false, QString()});
            i += n;
        } else {
            text(QStringView(format).sliced(i, 1));
        }
    }
    return parts;
}

} // namespace

std::vector<QByteArray> Workbook::xfRecords() const
{
    std::vector<QByteArray> xfs;
    for (const Record &g : m_globals) {
        if (g.isTop(rt::Xf))
            xfs.push_back(g.data);
    }
    return xfs;
}

// The format of every XF, looked up once: a sheet export or a column fit asks for it at every cell.
const Workbook::FormatCache &Workbook::formats() const
{
    FormatCache &f = m_formats;
    if (f.valid)
        return f;
    f = FormatCache{};
    QHash<quint16, QString> custom;
    std::vector<quint16> ids;
    bool sawDate1904 = false;
    for (const Record &g : m_globals) {
        if (g.isTop(rt::Xf)) {
            ids.push_back(g.data.size() >= 4 ? get16(g.data.constData() + 2) : quint16(0xFFFF));
        } else if (g.isTop(rt::Format) && g.data.size() >= 5) {
            const quint16 id = get16(g.data.constData());
            if (!custom.contains(id)) {
                QString s;
                decodeUnicodeString(g.data.constData() + 2, g.data.constData() + g.data.size(), false, s);
                custom.insert(id, s);
            }
        } else if (g.isTop(rt::Date1904) && g.data.size() >= 2 && !sawDate1904) {
            f.date1904 = get16(g.data.constData()) != 0;
            sawDate1904 = true;
        }
    }
    for (quint16 id : ids) {
        QString name;
        if (id == 0xFFFF)
            name = QString(); // an XF too short to name one
        else if (custom.contains(id))
            name = custom.value(id);
        else if (id == xf::TextFormat)
            name = QStringLiteral("@");
        else if (id == 0)
            name = QStringLiteral("General");
        else
            name = QStringLiteral("#%1").arg(id); // another built-in format
        f.kinds.push_back(formatKind(name));
        f.formats.push_back(std::move(name));
    }
    f.valid = true;
    return f;
}

QString Workbook::numberFormat(quint16 xf) const
{
    const FormatCache &f = formats();
    return xf < f.formats.size() ? f.formats[xf] : QString();
}

quint16 Workbook::textXfFor(quint16 xfIndex)
{
    if (numberFormat(xfIndex) == QLatin1String("@"))
        return xfIndex;
    m_formats.valid = false; // the text format may be a new XF
    const std::vector<QByteArray> xfs = xfRecords();
    if (xfIndex >= xfs.size() || xfs.size() >= 4050)
        return xfIndex;
    QByteArray d = xfs[xfIndex];
    if (d.size() < 20)
        return xfIndex;
    set16(d.data() + 2, xf::TextFormat);
    quint16 prot = get16(d.constData() + 4);
    if (prot & xf::IsStyle) // a style: the cell format derived from it names it as parent
        prot = quint16((prot & xf::ProtectionBits) | (quint16(xfIndex) << 4));
    set16(d.data() + 4, prot);
    d[9] = char(quint8(d[9]) | xf::OwnNumberFormat); // the number format is this cell's own
    for (size_t i = 0; i < xfs.size(); ++i) {
        if (xfs[i] == d)
            return quint16(i);
    }
    auto last = m_globals.end();
    for (auto it = m_globals.begin(); it != m_globals.end(); ++it) {
        if (it->isTop(rt::Xf))
            last = it;
    }
    m_globals.insert(last + 1, Record::of(rt::Xf, d));
    return quint16(xfs.size());
}

void Workbook::setColumnTextFormat(int sheet, int col)
{
    if (!isWorksheet(sheet) || col < 0 || col >= MaxColumns)
        return;
    Sheet &s = m_sheets[size_t(sheet)];
    ColumnInfo &ci = s.columns[size_t(col)];
    if (!ci.present) {
        ci.present = true;
        ci.width = defaultColumnWidth(s);
        ci.flags = 0;
        ci.xf = xf::DefaultCell;
    }
    // A column holds few formats and many cells: each format is turned into text once.
    QHash<quint16, quint16> textXf;
    auto textFor = [&](quint16 xf) {
        auto it = textXf.constFind(xf);
        if (it == textXf.constEnd())
            it = textXf.insert(xf, textXfFor(xf));
        return *it;
    };
    ci.xf = textFor(ci.xf);
    // Only the row blocks with a cell of the column still in another format are read and rebuilt.
    for (RowBlock &b : s.cells.blocks) {
        if (!b.parsed) {
            if (!b.hasNotText(col))
                continue; // every cell of the column in it is text already, as it was read
            bool differs = false;
            decodeCells(b.stored, [&](const CellView &c) {
                differs = differs || (c.col == col && textFor(c.xf) != c.xf);
            });
            if (!differs)
                continue;
            s.cells.parse(b);
        }
        for (Row &r : b.rows) {
            auto it = std::lower_bound(r.cells.begin(), r.cells.end(), col,
                                       [](const Cell &x, int i) { return x.col < i; });
            if (it == r.cells.end() || it->col != col || textFor(it->xf) == it->xf)
                continue;
            it->xf = textFor(it->xf);
            b.changed = true;
            if (it->kind == Cell::Records) // the record keeps its own copy, after its header, row and column
                set16(s.cells.records.data() + s.cells.recordSpans[it->recordsIndex].offset + 4 + 4, it->xf);
        }
    }
}

bool Workbook::isColumnTextFormat(int sheet, int col) const
{
    if (!isWorksheet(sheet) || col < 0 || col >= MaxColumns)
        return false;
    const ColumnInfo &ci = m_sheets[size_t(sheet)].columns[size_t(col)];
    return ci.present && numberFormat(ci.xf) == QLatin1String("@");
}

bool Workbook::isCellTextFormat(int sheet, int row, int col) const
{
    if (!isWorksheet(sheet))
        return false;
    const std::optional<CellView> c = m_sheets[size_t(sheet)].cells.find(row, col);
    return c ? numberFormat(c->xf) == QLatin1String("@") : isColumnTextFormat(sheet, col);
}

QString Workbook::cellNumberFormat(int sheet, int row, int col) const
{
    if (!isWorksheet(sheet) || col < 0 || col >= MaxColumns)
        return QString();
    const Sheet &s = m_sheets[size_t(sheet)];
    const std::optional<CellView> c = s.cells.find(row, col);
    if (c)
        return numberFormat(c->xf);
    return s.columns[size_t(col)].present ? numberFormat(s.columns[size_t(col)].xf)
                                          : QStringLiteral("General");
}

// What a format shows, judged from its codes outside quotes, escapes and brackets.
Workbook::FormatKind Workbook::formatKind(const QString &format)
{
    static const QRegularExpression builtin(QStringLiteral("^#(\\d+)$"));
    const auto m = builtin.match(format);
    if (m.hasMatch()) {
        const int id = m.captured(1).toInt();
        if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
            return FormatKind::Date;
        if (id == 22)
            return FormatKind::DateTime;
        if (id == BuiltinElapsed)
            return FormatKind::Elapsed;
        if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
            return FormatKind::Time;
        if (id == 9 || id == 10)
            return FormatKind::Percent;
        return FormatKind::Plain;
    }
    QString codes;
    bool quoted = false;
    bool elapsed = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*'))
            ++i;
        else if (c == QLatin1Char('[')) {
            const qsizetype close = format.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                break;
            elapsed = elapsed || isElapsedUnit(QStringView(format).sliced(i + 1, close - i - 1));
            i = close; // a colour, a condition, a locale or an elapsed unit
        } else if (c == QLatin1Char(';'))
            break; // the first section decides
        else
            codes += c.toLower();
    }
    if (codes == QLatin1String("general") || codes == QLatin1String("standard"))
        return FormatKind::Plain;
    // Hours, minutes or seconds counted past the day, with no date beside them.
    if (elapsed && !codes.contains(QLatin1Char('d')) && !codes.contains(QLatin1Char('y'))
        && !codes.contains(QLatin1String("am/pm")) && !codes.contains(QLatin1String("a/p")))
        return FormatKind::Elapsed;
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

QString Workbook::shownAs(const CellValue &v, quint16 xf) const
{
    const FormatCache &f = formats();
    const FormatKind kind = xf < f.kinds.size() ? f.kinds[xf] : FormatKind::Plain;
    const bool date1904 = f.date1904;
    if (v.type != CellValue::Type::Number || kind == FormatKind::Plain)
        return v.toText();
    if (kind == FormatKind::Percent)
        return formatNumber(v.number * 100) + QLatin1Char('%');
    if (kind == FormatKind::Elapsed)
        return elapsedText(v.number, f.formats[xf]);
    if (v.number < 0 || v.number > 2958465.0) // outside the calendar the spreadsheet knows
        return v.toText();
    // Serial day numbers; the 1900 system counts a 29 February 1900 that never was.
    double serial = v.number;
    QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 31);
    if (!date1904 && serial >= 60)
        serial -= 1;
    const qint64 days = qint64(std::floor(serial));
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
    if (!isWorksheet(sheet))
        return QString();
    const std::optional<CellView> c = m_sheets[size_t(sheet)].cells.find(row, col);
    return c ? shownText(cellValue(*c), c->xf) : QString();
}

QByteArrayView Workbook::shownUtf8(const CellView &c, QByteArray &scratch) const
{
    switch (c.kind) {
    case Cell::Blank:
        return QByteArrayView();
    case Cell::LabelSst:
        return m_strings.utf8(c.stringIndex, scratch); // from the stored characters
    case Cell::Rk:
    case Cell::Number: {
        const FormatCache &f = formats();
        const FormatKind kind = c.xf < f.kinds.size() ? f.kinds[c.xf] : FormatKind::Plain;
        if (kind == FormatKind::Plain && c.number == std::trunc(c.number) && std::abs(c.number) < 1e15) {
            // whole numbers, the usual, written as formatNumber() writes them
            scratch.resize(24);
            const auto end
                = std::to_chars(scratch.data(), scratch.data() + scratch.size(), qint64(c.number)).ptr;
            return QByteArrayView(scratch.constData(), end - scratch.constData());
        }
        scratch = shownAs(CellValue::fromNumber(c.number), c.xf).toUtf8();
        return scratch;
    }
    case Cell::Records:
        scratch = shownText(cellValue(c), c.xf).toUtf8();
        return scratch;
    }
    return QByteArrayView();
}

QString Workbook::shownText(const CellValue &v, quint16 xf) const
{
    return shownAs(v, xf);
}

// A duration as the spreadsheets show it: the largest unit counts past the next one up ("[h]" past
// the day, 37 hours as 37), the others within it; rounded to the smallest unit the format shows, or
// to the second, and the units below the second's shown are cut, as they are cut in the clock.
QString Workbook::elapsedText(double days, const QString &format)
{
    const std::vector<TimePart> parts = timeParts(
        format == QStringLiteral("#%1").arg(BuiltinElapsed) ? QStringLiteral("[h]:mm:ss") : format);
    int fraction = 0;
    TimePart::Kind largest = TimePart::Seconds;
    for (const TimePart &p : parts) {
        if (p.kind == TimePart::Fraction)
            fraction = p.digits;
        else if (p.kind != TimePart::Text && p.kind < largest)
            largest = p.kind;
    }
    qint64 scale = 1;
    for (int i = 0; i < fraction; ++i)
        scale *= 10;
    const double units = std::abs(days) * 86400.0 * double(scale);
    if (!std::isfinite(units) || units > 9e15)
        return formatNumber(days);
    const qint64 total = std::llround(units);
    const qint64 seconds = total / scale;
    QString out = days < 0 && total != 0 ? QStringLiteral("-") : QString();
    for (const TimePart &p : parts) {
        qint64 value = 0;
        switch (p.kind) {
        case TimePart::Text:
            out += p.text;
            continue;
        case TimePart::Hours:
            value = largest == TimePart::Hours ? seconds / 3600 : (seconds / 3600) % 24;
            break;
        case TimePart::Minutes:
            value = largest == TimePart::Minutes ? seconds / 60 : (seconds / 60) % 60;
            break;
        case TimePart::Seconds:
            value = largest == TimePart::Seconds ? seconds : seconds % 60;
            break;
        case TimePart::Fraction:
            out += QLatin1Char('.')
                + QString::number(total % scale).rightJustified(p.digits, QLatin1Char('0'));
            continue;
        }
        out += QString::number(value).rightJustified(p.digits, QLatin1Char('0'));
    }
    return out;
}

} // namespace gestione::xls
