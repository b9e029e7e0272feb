/*
 * Fixed layout of the workbook: the order in which its sheets are added or given their headings,
 * and the heading rows and labels each sheet starts with. Each function builds a new list from the
 * header's names on every call, so a caller may change the list it gets without affecting anyone
 * else.
 */
#include "SheetLayout.h"

namespace gestione::layout {

// Anagrafe comes first and Utente last; Foglio1 is in neither list.
QStringList sheetsInAddOrder()
{
    return {Anagrafe, Fatture, Utilita, Utente};
}

// The same four sheets as sheetsInAddOrder, in a different order.
QStringList sheetsInHeadingOrder()
{
    return {Utilita, Utente, Fatture, Anagrafe};
}

// Sixteen headings, columns A to P; anagrafeTextColumns uses these column letters.
QStringList anagrafeHeadings()
{
    return {QStringLiteral("ID"),
            QStringLiteral("Ragione Sociale/Cognome Nome"),
            QStringLiteral("Data"),
            QStringLiteral("Indirizzo"),
            QStringLiteral("CAP"),
            QStringLiteral("Località"),
            QStringLiteral("PR"),
            QStringLiteral("Telefono"),
            QStringLiteral("Fax"),
            QStringLiteral("Cellulare"),
            QStringLiteral("Email"),
            QStringLiteral("Codice Fiscale"),
            QStringLiteral("Partita IVA"),
            QStringLiteral("IBAN"),
            QStringLiteral("Referente/Rappresentante"),
            QStringLiteral("Annotazioni")};
}

// Seventeen headings, columns A to Q.
QStringList fattureHeadings()
{
    return {QStringLiteral("ID"),           QStringLiteral("Cliente"),    QStringLiteral("ID Cliente"),
            QStringLiteral("N.Fatt."),      QStringLiteral("Data"),       QStringLiteral("Descrizione"),
            QStringLiteral("Importo"),      QStringLiteral("INPS/Cassa"), QStringLiteral("Totale Imp."),
            QStringLiteral("IVA"),          QStringLiteral("Esenzione"),  QStringLiteral("Importo Esenzione"),
            QStringLiteral("Totale Fatt."), QStringLiteral("Ritenuta"),   QStringLiteral("Netto"),
            QStringLiteral("Incasso"),      QStringLiteral("Tramite")};
}

QStringList utilitaHeadings()
{
    return {QStringLiteral("INPS/CASSA"), QStringLiteral("IVA"), QStringLiteral("RITENUTA"),
            QStringLiteral("TIPO PAGAMENTO"), QStringLiteral("ESENZIONE IVA")};
}

QStringList utenteLabels()
{
    return {QStringLiteral("Ragione sociale"),
            QStringLiteral("Domicilio"),
            QStringLiteral("Città"),
            QStringLiteral("PR"),
            QStringLiteral("CAP"),
            QStringLiteral("Codice Fiscale"),
            QStringLiteral("Partita IVA"),
            QStringLiteral("Albo"),
            QStringLiteral("Banca"),
            QStringLiteral("Codice IBAN")};
}

// Matched against anagrafeHeadings, these are H Telefono, I Fax, J Cellulare, L Codice Fiscale, M
// Partita IVA, N IBAN and P Annotazioni; K Email and O Referente are left out.
QStringList anagrafeTextColumns()
{
    return {QStringLiteral("H"), QStringLiteral("I"), QStringLiteral("J"), QStringLiteral("L"),
            QStringLiteral("M"), QStringLiteral("N"), QStringLiteral("P")};
}

} // namespace gestione::layout
