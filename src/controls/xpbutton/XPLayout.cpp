/*
 * Holds a control's saved layout as an ordered, case-insensitive key list and turns it to and from
 * its text form. Loading runs fromText and then readLayout, which maps the eight button keys onto
 * Settings and a font. Saving runs writeLayout and then toText. Lookups are linear scans, so each
 * key is held at most once: write replaces, and fromText refuses a repeat in any letter case.
 */
#include "XPLayout.h"

#include <QRegularExpression>

namespace gestione::xpbutton {

// First match wins; duplicates cannot arise because write and fromText both go through this
// search.
qsizetype PropertyBag::indexOf(const QString &key) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant PropertyBag::read(const QString &key, const QVariant &defaultValue) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? defaultValue : m_entries[i].second;
}

// On replace the stored spelling of the key is kept: writing "TX" over an existing "Tx" leaves
// "Tx" in the text form.
void PropertyBag::write(const QString &key, const QVariant &value)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        m_entries.append({key, value});
    else
        m_entries[i].second = value;
}

// An absent key is a no-op.
void PropertyBag::remove(const QString &key)
{
    const qsizetype i = indexOf(key);
    if (i >= 0)
        m_entries.removeAt(i);
}

bool PropertyBag::contains(const QString &key) const
{
    return indexOf(key) >= 0;
}

QStringList PropertyBag::keys() const
{
    QStringList out;
    for (const auto &e : m_entries)
        out << e.first;
    return out;
}

namespace {

// Only the five listed characters are escaped; any other character, control characters included,
// is copied as is.
QString quoted(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Signed integers become decimal and unsigned ones become upper-case hex padded to eight digits,
// so quint32 0xD8E9EC reads "&H00D8E9EC". Every other type, font strings included, goes through
// toString into quotes.
QString valueText(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QStringLiteral("&H%1").arg(v.toULongLong(), 8, 16, QLatin1Char('0')).toUpper();
    default:
        return quoted(v.toString());
    }
}

// The inverse of quoted: a bare quote, a trailing backslash or any escape other than the five
// gives nullopt.
std::optional<QString> unquoted(QStringView body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c == QLatin1Char('"'))
            return std::nullopt; // unescaped quote inside
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i == body.size())
            return std::nullopt;
        switch (body[i].unicode()) {
        case '"':
            out += QLatin1Char('"');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Tried in order: quoted string, true or false in any case, &H hex, then decimal. "&H" with no
// digits fails the conversion, and a sign after &H is refused even though the conversion would
// accept it.
std::optional<QVariant> parseValue(const QString &text)
{
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        if (auto s = unquoted(QStringView(text).mid(1, text.size() - 2)))
            return QVariant(*s);
        return std::nullopt;
    }
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return QVariant(true);
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return QVariant(false);
    if (text.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(2);
        bool ok = false;
        const qulonglong v = digits.toULongLong(&ok, 16);
        if (!ok || digits.size() > 8 || digits.startsWith(QLatin1Char('+'))
            || digits.startsWith(QLatin1Char('-')))
            return std::nullopt;
        return QVariant(quint32(v));
    }
    // The pattern refuses spaces, hex and decimals. toInt then refuses values outside int, so
    // "3000000000" gives nullopt rather than a wrapped number.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (ok)
            return QVariant(v);
    }
    return std::nullopt;
}

} // namespace

// Every line, the last one included, ends in '\n', so an empty bag gives an empty string.
QString PropertyBag::toText() const
{
    QString out;
    for (const auto &e : m_entries)
        out += e.first + QLatin1Char('=') + valueText(e.second) + QLatin1Char('\n');
    return out;
}

// trimmed() also drops a '\r' left by CRLF line ends. Line numbers in the error are 1-based and
// count skipped lines too. On failure the partial bag is dropped, and error is written only then.
std::optional<PropertyBag> PropertyBag::fromText(const QString &text, QString *error)
{
    static const QRegularExpression keyPattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    PropertyBag bag;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Returning std::nullopt here converts to the function's optional result.
        auto fail = [&](const QString &why) {
            if (error)
                *error = QStringLiteral("riga %1: %2").arg(n + 1).arg(why);
            return std::nullopt;
        };
        // Only the first '=' splits key from value, so TX="a=b" keeps "a=b" whole.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return fail(QStringLiteral("manca '='"));
        const QString key = line.left(eq).trimmed();
        if (!keyPattern.match(key).hasMatch())
            return fail(QStringLiteral("chiave non valida"));
        if (bag.contains(key))
            return fail(QStringLiteral("chiave ripetuta"));
        const auto value = parseValue(line.mid(eq + 1).trimmed());
        if (!value)
            return fail(QStringLiteral("valore non valido"));
        bag.m_entries.append({key, *value});
    }
    return bag;
}

namespace {

// A Bool is refused so that true does not read as 1. A missing key gives an invalid QVariant whose
// toInt fails and returns def. A quoted string of digits still converts.
int readInt(const PropertyBag &bag, const QString &key, int def)
{
    const QVariant v = bag.read(key);
    if (v.metaType().id() == QMetaType::Bool)
        return def;
    bool ok = false;
    const int i = v.toInt(&ok);
    return ok ? i : def;
}

// Strings give def. Any non-zero integer is true.
bool readBool(const PropertyBag &bag, const QString &key, bool def)
{
    const QVariant v = bag.read(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong() != 0; // True was stored as -1 in older layouts
    default:
        return def;
    }
}

// Only the low 32 bits are kept: an int of -1 becomes 0xFFFFFFFF.
Colour readColour(const PropertyBag &bag, const QString &key, Colour def)
{
    const QVariant v = bag.read(key);
    switch (v.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return Colour(v.toLongLong() & 0xFFFFFFFFll);
    default:
        return def;
    }
}

// A string that QFont::fromString rejects falls back to def, as does any other type.
QFont readFont(const PropertyBag &bag, const QString &key, const QFont &def)
{
    const QVariant v = bag.read(key);
    if (v.metaType().id() == QMetaType::QFont)
        return v.value<QFont>();
    if (v.metaType().id() == QMetaType::QString) {
        QFont f;
        if (f.fromString(v.toString()))
            return f;
    }
    return def;
}

} // namespace

Layout readLayout(const PropertyBag &bag, const QFont &ownFont, Colour systemFace, Colour systemText)
{
    Layout l;
    Settings &s = l.settings;
    s.buttonType = readInt(bag, QStringLiteral("BTYPE"), 2);
    const QVariant tx = bag.read(QStringLiteral("TX"));
    // A caption stored as a number is dropped rather than converted.
    s.caption = tx.metaType().id() == QMetaType::QString ? tx.toString() : QString();
    s.enabled = readBool(bag, QStringLiteral("ENAB"), true);
    l.font = readFont(bag, QStringLiteral("FONT"), ownFont);
    s.colorScheme = readInt(bag, QStringLiteral("COLTYPE"), 1);
    s.showFocusRect = readBool(bag, QStringLiteral("FOCUSR"), true);
    s.backColor = readColour(bag, QStringLiteral("BCOL"), systemFace);
    s.foreColor = readColour(bag, QStringLiteral("FCOL"), systemText);
    return l;
}

// Removing the eight keys first makes the writes append them at the end, in layoutKeys order. A
// plain write would replace in place and keep the older positions.
void writeLayout(PropertyBag &bag, const Layout &layout)
{
    const Settings &s = layout.settings;
    for (const QString &key : layoutKeys())
        bag.remove(key);
    bag.write(QStringLiteral("BTYPE"), s.buttonType);
    bag.write(QStringLiteral("TX"), s.caption);
    bag.write(QStringLiteral("ENAB"), s.enabled);
    bag.write(QStringLiteral("FONT"), layout.font.toString());
    bag.write(QStringLiteral("COLTYPE"), s.colorScheme);
    bag.write(QStringLiteral("FOCUSR"), s.showFocusRect);
    // Stored as quint32 so toText writes the &H form, which fromText reads back as UInt for
    // readColour.
    bag.write(QStringLiteral("BCOL"), QVariant::fromValue<quint32>(s.backColor));
    bag.write(QStringLiteral("FCOL"), QVariant::fromValue<quint32>(s.foreColor));
}

} // namespace gestione::xpbutton
