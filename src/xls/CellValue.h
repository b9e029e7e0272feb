#pragma once

#include <QString>

namespace gestione::xls {

// What a cell holds, as the office sees it. Formulas are read as their last computed result.
struct CellValue
{
    enum class Type { Empty, Text, Number, Boolean, Error };

    Type type = Type::Empty;
    QString text;      // Text; for Error the error's name, such as "#DIV/0!"
    double number = 0; // Number; Boolean as 0 or 1

    static CellValue fromText(const QString &t) { return CellValue{Type::Text, t, 0}; }
    static CellValue fromNumber(double n) { return CellValue{Type::Number, QString(), n}; }
    static CellValue fromBool(bool b) { return CellValue{Type::Boolean, QString(), b ? 1.0 : 0.0}; }
    static CellValue fromError(const QString &name) { return CellValue{Type::Error, name, 0}; }

    bool isEmpty() const { return type == Type::Empty; }
    // The value as text: empty as "", texts as stored, numbers without a spurious ".0",
    // booleans as VERO/FALSO.
    QString toText() const;

    bool operator==(const CellValue &o) const
    {
        return type == o.type && text == o.text
            && (type != Type::Number && type != Type::Boolean ? true : number == o.number);
    }
};

// A number with up to fifteen significant digits and no spurious ".0": 25, 37.5, 1566.33.
QString formatNumber(double v);

} // namespace gestione::xls
