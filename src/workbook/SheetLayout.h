#pragma once

#include <QString>
#include <QStringList>

namespace gestione::layout {

// The four sheets, in the order they are added when missing.
inline const QString Anagrafe = QStringLiteral("Anagrafe");
inline const QString Fatture = QStringLiteral("Fatture");
inline const QString Utilita = QStringLiteral("Utilità");
inline const QString Utente = QStringLiteral("Utente");
inline const QString Foglio1 = QStringLiteral("Foglio1");

QStringList sheetsInAddOrder();     // Anagrafe, Fatture, Utilità, Utente
QStringList sheetsInHeadingOrder(); // Utilità, Utente, Fatture, Anagrafe

// Row 1 of Anagrafe, Fatture and Utilità, from column A on.
QStringList anagrafeHeadings();
QStringList fattureHeadings();
QStringList utilitaHeadings();
// Column A, rows 1 to 10, of Utente.
QStringList utenteLabels();
// Anagrafe columns kept as typed text.
QStringList anagrafeTextColumns(); // H, I, J, L, M, N, P
// The entry every list of Utilità begins with, in row 2.
inline const QString UtilitaFirstEntry = QStringLiteral("*");

// Where the member screen stores its one value.
inline const QString MemberFaxCell = QStringLiteral("IV1");

} // namespace gestione::layout
