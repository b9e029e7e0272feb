#pragma once

#include "XPButtonLogic.h"

#include <QFont>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace gestione::xpbutton {

// An ordered key/value bag, the saved layout of one control. Keys compare
// without regard to case; order is the order of writing.
//
// Values are bool, int, a colour (quint32) or a string. The text form is one
// "KEY=value" line per key, in order:
//   BTYPE=3            integers in decimal
//   TX="&Stampa"       strings in double quotes; \" \\ \n \r \t escaped
//   ENAB=true          true / false
//   BCOL=&H00D8E9EC    colours in the &H00BBGGRR notation
// Blank lines and lines starting with '#' are skipped when reading.
class PropertyBag
{
public:
    QVariant read(const QString &key, const QVariant &defaultValue = {}) const;
    // Replaces the value in place when the key exists, else appends.
    void write(const QString &key, const QVariant &value);
    void remove(const QString &key);
    bool contains(const QString &key) const;
    QStringList keys() const;
    qsizetype size() const { return m_entries.size(); }

    QString toText() const;
    // nullopt on a malformed line; error then names the line.
    static std::optional<PropertyBag> fromText(const QString &text, QString *error = nullptr);

    friend bool operator==(const PropertyBag &a, const PropertyBag &b) { return a.m_entries == b.m_entries; }

private:
    qsizetype indexOf(const QString &key) const;
    QList<QPair<QString, QVariant>> m_entries;
};

// The keys of a button, in the order they are read and written.
inline const QStringList &layoutKeys()
{
    static const QStringList keys{"BTYPE", "TX", "ENAB", "FONT", "COLTYPE", "FOCUSR", "BCOL", "FCOL"};
    return keys;
}

struct Layout
{
    Settings settings;
    QFont font;
    friend bool operator==(const Layout &a, const Layout &b)
    {
        const Settings &x = a.settings, &y = b.settings;
        return x.buttonType == y.buttonType && x.caption == y.caption && x.enabled == y.enabled
            && x.colorScheme == y.colorScheme && x.showFocusRect == y.showFocusRect
            && x.backColor == y.backColor && x.foreColor == y.foreColor && a.font == b.font;
    }
};

// Missing or unreadable values take the defaults of a new button: type 2,
// empty caption, enabled, ownFont, scheme 1, focus rectangle shown, and the
// desktop's face and text colours.
Layout readLayout(const PropertyBag &bag, const QFont &ownFont, Colour systemFace, Colour systemText);
// Writes all eight keys in their order, after any other keys of the bag.
void writeLayout(PropertyBag &bag, const Layout &layout);

} // namespace gestione::xpbutton
