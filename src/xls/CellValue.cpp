#include "CellValue.h"

#include <cmath>

namespace gestione::xls {

QString formatNumber(double v)
{
    if (std::isnan(v) || std::isinf(v))
        return QStringLiteral("#NUM!");
    if (v == 0)
        return QStringLiteral("0");
    // Whole numbers, the usual (member numbers, years), without the slow general conversion.
    if (v == std::trunc(v) && std::abs(v) < 1e15)
        return QString::number(qint64(v));
    // Fifteen significant digits, as the spreadsheet shows and keeps them.
    return QString::number(v, 'g', 15);
}

QString CellValue::toText() const
{
    switch (type) {
    case Type::Empty:
        return QString();
    case Type::Text:
    case Type::Error:
        return text;
    case Type::Number:
        return formatNumber(number);
    case Type::Boolean:
        return number != 0 ? QStringLiteral("VERO") : QStringLiteral("FALSO");
    }
    return QString();
}

} // namespace gestione::xls
