/*
 * Converts between column letters and 0-based column numbers. It also parses A1-style addresses,
 * with optional dollar signs, into a 0-based row and column, rejecting anything past 256 columns
 * or 65536 rows.
 */
#include "CellAddress.h"

#include "BiffRecords.h"

#include <QRegularExpression>

namespace gestione::xls {

int parseColumnLetters(const QString &letters)
{
    if (letters.isEmpty() || letters.size() > 2)
        return -1;
    int col = 0;
    for (QChar c : letters) {
        const QChar u = c.toUpper();
        if (u < QLatin1Char('A') || u > QLatin1Char('Z'))
            return -1;
        // Counts in base 26 with digits 1 to 26, so "IV" gives 9*26+22 = 248, which is column 247.
        col = col * 26 + (u.unicode() - 'A' + 1);
    }
    return col - 1 < MaxColumns ? col - 1 : -1;
}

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
    // Three letters are matched, but parseColumnLetters rejects more than two.
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})$"));
    const auto m = re.match(address.trimmed());
    if (!m.hasMatch())
        return false;
    const int c = parseColumnLetters(m.captured(1));
    bool ok = false;
    const int r = m.captured(2).toInt(&ok);
    if (c < 0 || !ok || r < 1 || r > MaxRows)
        return false;
    *row = r - 1;
    *col = c;
    return true;
}

} // namespace gestione::xls
