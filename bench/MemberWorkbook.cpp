/*
 * Generates a reproducible benchmark workbook. A seeded Rng drives member(), which assembles one
 * invented Italian member's fifteen text fields from the static tables and from helpers that
 * compute the codice fiscale, partita IVA and IBAN check characters. writeMemberWorkbook adds the
 * sheets in layout order, writes the headings and frozen rows, and marks the Anagrafe text
 * columns. It then fills one row per member, with a numeric ID in column A and member()'s texts in
 * B to P, fits the columns and writes the encrypted file. Every value comes from one engine, so
 * inserting or reordering any draw changes every member after it.
 */
#include "MemberWorkbook.h"

#include "BiffRecords.h"
#include "SheetLayout.h"
#include "WorkbookFile.h"
#include "XlsWorkbook.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <cstring>
#include <random>

namespace gestione::bench {

namespace {

// One town a member can live in; the member's CAP, city, province, phone prefixes and the tail of
// the codice fiscale all come from the same picked entry, so they agree with each other.
struct Town
{
    const char *name;
    const char *province;
    int capFirst; // CAP range: big towns have one per district
    // Number of consecutive CAPs starting at capFirst; member() adds 0..capCount-1, so a value of
    // 1 yields capFirst only.
    int capCount;
    // Landline prefix; member() pads it with random digits to ten characters, so "0775" gets six
    // digits and "06" gets eight.
    const char *phonePrefix;
    const char *cadastral; // for the codice fiscale
};

// Several with a leading zero in the CAP, several with accents.
const Town Towns[] = {
    {"Roma", "RM", 118, 82, "06", "H501"},
    {"Milano", "MI", 20121, 42, "02", "F205"},
    {"Napoli", "NA", 80121, 27, "081", "F839"},
    {"Torino", "TO", 10121, 36, "011", "L219"},
    {"Palermo", "PA", 90121, 26, "091", "G273"},
    {"Genova", "GE", 16121, 45, "010", "D969"},
    {"Bologna", "BO", 40121, 21, "051", "A944"},
    {"Firenze", "FI", 50121, 25, "055", "D612"},
    {"Bari", "BA", 70121, 11, "080", "A662"},
    {"Catania", "CT", 95121, 11, "095", "C351"},
    {"Venezia", "VE", 30121, 5, "041", "L736"},
    {"Verona", "VR", 37121, 22, "045", "L781"},
    {"Cagliari", "CA", 9121, 14, "070", "B354"},
    {"Sassari", "SS", 7100, 1, "079", "I452"},
    {"Frosinone", "FR", 3100, 1, "0775", "D810"},
    {"Latina", "LT", 4100, 1, "0773", "E472"},
    {"Viterbo", "VT", 1100, 1, "0761", "M082"},
    {"Rieti", "RI", 2100, 1, "0746", "H282"},
    {"Terni", "TR", 5100, 1, "0744", "L117"},
    {"Perugia", "PG", 6121, 14, "075", "G478"},
    {"Città di Castello", "PG", 6012, 1, "075", "C745"},
    {"Forlì", "FC", 47121, 1, "0543", "D704"},
    {"Cefalù", "PA", 90015, 1, "0921", "C421"},
    {"Cantù", "CO", 22063, 1, "031", "B639"},
    {"Paternò", "CT", 95047, 1, "095", "G371"},
    {"Nardò", "LE", 73048, 1, "0833", "F842"},
    {"Sant'Antioco", "SU", 9017, 1, "0781", "I294"},
    {"L'Aquila", "AQ", 67100, 1, "0862", "A345"},
    {"Padova", "PD", 35121, 22, "049", "G224"},
    {"Trieste", "TS", 34121, 31, "040", "L424"},
    {"Aosta", "AO", 11100, 1, "0165", "A326"},
    {"Ancona", "AN", 60121, 11, "071", "A271"},
};

// Picked uniformly. The apostrophes, spaces and accents in some entries are stripped by upperAscii
// and mailLocal, so "D'Angelo" becomes "dangelo" in a mail address.
const char *const Surnames[] = {
    "Rossi",      "Russo",   "Ferrari",   "Esposito",   "Bianchi",    "Romano",     "Colombo",
    "Ricci",      "Marino",  "Greco",     "Bruno",      "Gallo",      "Conti",      "De Luca",
    "Mancini",    "Costa",   "Giordano",  "Rizzo",      "Lombardi",   "Moretti",    "Barbieri",
    "Fontana",    "Santoro", "Mariani",   "Rinaldi",    "Caruso",     "Ferrara",    "Galli",
    "Martini",    "Leone",   "Longo",     "Gentile",    "Martinelli", "Vitale",     "Lombardo",
    "Serra",      "Coppola", "De Santis", "D'Angelo",   "Marchetti",  "Parisi",     "Villa",
    "Conte",      "Ferraro", "Ferri",     "Fabbri",     "Bianco",     "Marini",     "Grasso",
    "Valentini",  "Messina", "Sala",      "De Angelis", "Gatti",      "Pellegrini", "Palumbo",
    "Sanna",      "Farina",  "Rizzi",     "Monti",      "Cattaneo",   "Morelli",    "Amato",
    "Silvestri",  "Mazza",   "Testa",     "Grassi",     "Pellegrino", "Carbone",    "Giuliani",
    "Benedetti",  "Barone",  "Rossetti",  "Caputo",     "Montanari",  "Guerra",     "Palmieri",
    "Bernardi",   "Martino", "Fiore",     "De Rosa",    "Ferretti",   "Bellini",    "Basile",
    "Riva",       "Donati",  "Piras",     "Vitali",     "Battaglia",  "Sartori",    "Neri",
    "Costantini", "Milani",  "Pagano",    "Ruggiero",   "Sorrentino", "D'Amico",    "Orlando",
    "Negri",      "Nicolò",  "Mattei",    "Zanetti",    "Cocco",      "Lucchesi",   "Pace",
    "Melis",
};

struct Given
{
    const char *name;
    // When true, member() adds 40 to the birth day in the codice fiscale, so day 7 is written
    // "47".
    bool female;
};
const Given GivenNames[] = {
    {"Giuseppe", false},  {"Giovanni", false},  {"Antonio", false},    {"Mario", false},
    {"Luigi", false},     {"Francesco", false}, {"Angelo", false},     {"Vincenzo", false},
    {"Pietro", false},    {"Salvatore", false}, {"Carlo", false},      {"Franco", false},
    {"Domenico", false},  {"Bruno", false},     {"Paolo", false},      {"Michele", false},
    {"Giorgio", false},   {"Aldo", false},      {"Sergio", false},     {"Luciano", false},
    {"Marco", false},     {"Andrea", false},    {"Alessandro", false}, {"Matteo", false},
    {"Lorenzo", false},   {"Niccolò", false},   {"Nicolò", false},     {"Luca", false},
    {"Stefano", false},   {"Roberto", false},   {"Maria", true},       {"Anna", true},
    {"Giuseppina", true}, {"Rosa", true},       {"Angela", true},      {"Giovanna", true},
    {"Teresa", true},     {"Lucia", true},      {"Carmela", true},     {"Caterina", true},
    {"Francesca", true},  {"Anna Maria", true}, {"Antonietta", true},  {"Carla", true},
    {"Elena", true},      {"Concetta", true},   {"Rita", true},        {"Margherita", true},
    {"Franca", true},     {"Paola", true},      {"Giulia", true},      {"Chiara", true},
    {"Sara", true},       {"Martina", true},    {"Federica", true},    {"Valentina", true},
    {"Silvia", true},     {"Elisa", true},      {"Noemi", true},       {"Ilaria", true},
};

// "Via" appears three times, so pick() returns it with odds of 3 in 9, against 1 in 9 for each
// other kind.
const char *const StreetKinds[]
    = {"Via", "Via", "Via", "Viale", "Piazza", "Corso", "Vicolo", "Largo", "Piazzale"};
const char *const StreetNames[] = {
    "Garibaldi",
    "Mazzini",
    "Roma",
    "Dante Alighieri",
    "Giuseppe Verdi",
    "della Repubblica",
    "XX Settembre",
    "IV Novembre",
    "Cavour",
    "Giacomo Matteotti",
    "dei Mille",
    "San Martino",
    "Vittorio Emanuele II",
    "Umberto I",
    "Marconi",
    "Gramsci",
    "della Libertà",
    "Aldo Moro",
    "delle Rose",
    "dei Tigli",
    "Nazionale",
    "del Popolo",
    "Sant'Andrea",
    "San Giovanni Bosco",
    "Fratelli Bandiera",
    "Torino",
    "Milano",
    "Trento",
    "Trieste",
    "Cesare Battisti",
    "Leonardo da Vinci",
    "Galileo Galilei",
    "Alessandro Manzoni",
    "Giacomo Leopardi",
    "Carducci",
    "Pascoli",
    "Michelangelo",
    "Raffaello",
    "Kennedy",
    "Papa Giovanni XXIII",
    "della Stazione",
    "del Mercato",
    "Santa Lucia",
    "Risorgimento",
    "Indipendenza",
    "Nino Bixio",
    "Cairoli",
};

const char *const MailDomains[] = {"gmail.com", "libero.it",  "virgilio.it", "tiscali.it",    "alice.it",
                                   "yahoo.it",  "hotmail.it", "outlook.it",  "fastwebnet.it", "tin.it"};
const char *const CompanyForms[] = {"S.r.l.", "S.n.c.", "S.a.s.", "S.p.A.", "Soc. Coop.", "S.r.l.s."};
// A company member draws from this table twice, independently: once for its name and once for its
// mail domain, so the two words may differ.
const char *const CompanyWords[]
    = {"Edilizia",    "Impianti",    "Trasporti",    "Servizi",    "Alimentari", "Consulenze",
       "Arredamenti", "Informatica", "Ristorazione", "Tipografia", "Ottica",     "Ferramenta",
       "Agricola",    "Costruzioni", "Caffè",        "Pasticceria"};
// %1 a year, %2 a date, %3 a number: with them most notes differ.
const char *const Notes[] = {
    "Quota %1 versata il %2 (%3,00 €)",
    "Socio dal %1; tessera n. %3 rilasciata il %2",
    "Preferisce il contatto via email; pratica %3/%1 del %2",
    "Volontario dal %1: turno del martedì e del giovedì; ultimo turno il %2 (%3 ore)",
    "Verificare l'indirizzo: posta respinta il %2 (lettera %3/%1)",
    "Richiesta di rimborso n. %3/%1 del %2",
    "Consenso privacy firmato il %2; modulo %3/%1",
    "Ha partecipato all'assemblea del %2; delega n. %3 per il %1",
    "Cambio di residenza comunicato il %2 (pratica %3/%1)",
    "Nessuna nota particolare; ultimo contatto il %2, protocollo %3/%1",
};

// Twelve letters for the month position of the codice fiscale, indexed by a random draw from 0 to
// 11.
const char MonthLetters[] = "ABCDEHLMPRST";

// Wraps one seeded mt19937, and each call advances it, so every result depends on the seed and on
// the exact sequence of calls made so far.
class Rng
{
public:
    explicit Rng(std::uint32_t seed)
        : m_engine(seed)
    { }
    // Both bounds are inclusive: between(1, 28) can return 1 or 28.
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_engine); }
    template<typename T, size_t N>
    const T &pick(const T (&a)[N])
    {
        // N is deduced from the array type, so the index runs from 0 to N-1 and the pick is
        // uniform over the entries, repeated entries included.
        return a[size_t(between(0, int(N) - 1))];
    }
    QString digits(int n)
    {
        // Each character is a separate draw, so leading zeros occur; an n of zero or less yields
        // an empty string.
        QString s;
        for (int i = 0; i < n; ++i)
            s += QChar(u'0' + between(0, 9));
        return s;
    }

private:
    std::mt19937 m_engine;
};

// Decomposes to NFD first, so an accented letter splits into its base letter, which is kept and
// uppercased, and a combining mark, which is dropped as a non-letter. "Nicolò" gives "NICOLO", and
// spaces and apostrophes vanish.
QString upperAscii(const QString &s)
{
    QString out;
    for (QChar c : s.normalized(QString::NormalizationForm_D)) {
        if (c.isLetter() && c.unicode() < 128)
            out += c.toUpper();
    }
    return out;
}

// Three letters of the codice fiscale from a name: consonants, then vowels, then X.
QString cfPart(const QString &text, bool isGivenName)
{
    const QString s = upperAscii(text);
    QString cons, vow;
    for (QChar c : s)
        (QStringLiteral("AEIOU").contains(c) ? vow : cons) += c;
    // A given name with four or more consonants skips the second one: "Francesco" has the
    // consonants FRNCSC and gives "FNC".
    if (isGivenName && cons.size() >= 4)
        return QString(cons[0]) + cons[2] + cons[3];
    // Otherwise consonants, then vowels, then X padding fill the three places: surname "Rossi"
    // gives "RSS", surname "Leone" gives "LNE", and given name "Rita" gives "RTI".
    return (cons + vow + QStringLiteral("XXX")).left(3);
}

// Expects at least fifteen characters, each an uppercase ASCII letter or a digit, as member()
// builds them; a digit takes its own value and a letter its offset from 'A'. Characters at even
// indices (the 1st, 3rd, ... 15th) add that value mapped through odd[], the others add the value
// itself, and the sum modulo 26 selects a letter counted from 'A'.
QChar cfCheck(const QString &first15)
{
    static const int odd[]
        = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18, 20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
    int sum = 0;
    for (int i = 0; i < 15; ++i) {
        const QChar c = first15[i];
        const int v = c.isDigit() ? c.unicode() - u'0' : c.unicode() - u'A';
        sum += (i % 2 == 0) ? odd[v] : v;
    }
    return QChar(u'A' + sum % 26);
}

QString partitaIva(Rng &rng)
{
    // Seven random digits, then a number from 1 to 121 zero-padded to three places (7 becomes
    // "007"), giving ten digits before the check digit.
    QString p = rng.digits(7) + QStringLiteral("%1").arg(rng.between(1, 121), 3, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 10; ++i) {
        int d = p[i].unicode() - u'0';
        // Digits at odd indices are doubled, and a two-digit result loses 9, so 7 becomes 14 and
        // then 5.
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    // The check digit brings the total to a multiple of ten: a sum of 37 gives 3, and a sum of 40
    // gives (10 - 0) % 10 = 0 rather than 10.
    return p + QChar(u'0' + (10 - sum % 10) % 10);
}

QString iban(Rng &rng)
{
    // One letter, then 5, 5 and 12 digits makes 23 characters, so the returned string, with "IT"
    // and two check digits in front, has 27.
    const QString bban = QChar(u'A' + rng.between(0, 25)) + rng.digits(5) + rng.digits(5) + rng.digits(12);
    // ISO 13616 check digits: move "IT00" to the end, letters to numbers, 98 - mod 97.
    QString numeric;
    // Each letter becomes two digits counting from A=10, so the appended "IT" becomes "1829";
    // digits pass through unchanged.
    for (QChar c : bban + QStringLiteral("IT00"))
        numeric += c.isDigit() ? QString(c) : QString::number(c.unicode() - u'A' + 10);
    int mod = 0;
    for (QChar c : numeric)
        mod = (mod * 10 + (c.unicode() - u'0')) % 97;
    // mod lies in 0..96, so 98 - mod lies in 2..98; it is padded to two digits, so a mod of 95
    // gives "03".
    return QStringLiteral("IT%1").arg(98 - mod, 2, 10, QLatin1Char('0')) + bban;
}

QString date(Rng &rng, int yearFrom, int yearTo)
{
    // The day is capped at 28, so every day/month pair is valid without knowing month lengths. The
    // output is dd/mm/yyyy, for example "05/11/2003".
    return QStringLiteral("%1/%2/%3")
        .arg(rng.between(1, 28), 2, 10, QLatin1Char('0'))
        .arg(rng.between(1, 12), 2, 10, QLatin1Char('0'))
        .arg(rng.between(yearFrom, yearTo));
}

QString mailLocal(const QString &s)
{
    QString out;
    // Uses the same decomposition as upperAscii, but lowercases and keeps only letters a to z and
    // digits: "De Luca" gives "deluca".
    for (QChar c : s.normalized(QString::NormalizationForm_D).toLower()) {
        if ((c >= u'a' && c <= u'z') || c.isDigit())
            out += c;
    }
    return out;
}

// The 15 text columns of one member, B to P; column A is the numeric ID.
std::array<QString, 15> member(Rng &rng, int id)
{
    // v[i] goes to column i+1 of the member's row: v[0] is column B and v[14] is column P.
    std::array<QString, 15> v;
    const Town &town = rng.pick(Towns);
    const QString surname = QString::fromUtf8(rng.pick(Surnames));
    const Given &given = rng.pick(GivenNames);
    const QString first = QString::fromUtf8(given.name);
    // About 15 members in 100 are companies, since the draw from 1..100 must be at most 15.
    const bool company = rng.between(1, 100) <= 15;
    const QString domain = QString::fromUtf8(rng.pick(MailDomains));

    // Codice fiscale of the person (for a company: of its representative).
    const int day = rng.between(1, 28);
    // Fifteen characters: three from the surname, three from the given name, a two-digit year from
    // 30 to 99, a month letter, a two-digit day (41 to 68 for women), and the town's
    // four-character code. cfCheck appends the sixteenth.
    const QString cf15 = cfPart(surname, false) + cfPart(first, true)
        + QStringLiteral("%1").arg(rng.between(30, 99), 2, 10, QLatin1Char('0'))
        + QChar::fromLatin1(MonthLetters[rng.between(0, 11)])
        + QStringLiteral("%1").arg(day + (given.female ? 40 : 0), 2, 10, QLatin1Char('0'))
        + QString::fromLatin1(town.cadastral);

    if (company) {
        v[0] = QStringLiteral("%1 %2 %3")
                   .arg(surname, QString::fromUtf8(rng.pick(CompanyWords)),
                        QString::fromUtf8(rng.pick(CompanyForms)));
        v[9] = QStringLiteral("info%1@%2%3.it")
                   .arg(id)
                   .arg(mailLocal(surname), mailLocal(QString::fromUtf8(rng.pick(CompanyWords))));
        v[11] = partitaIva(rng);
        v[10] = v[11]; // a company's codice fiscale is its partita IVA
    } else {
        v[0] = surname + QLatin1Char(' ') + first;
        v[9] = QStringLiteral("%1.%2%3@%4")
                   .arg(mailLocal(first), mailLocal(surname))
                   .arg(rng.between(0, 3) ? QString::number(rng.between(1, 999)) : QString(), domain);
        v[10] = cf15 + cfCheck(cf15);
        v[11] = partitaIva(rng); // many members are professionals; every column is filled
    }
    v[1] = date(rng, 1995, 2024);
    // Street kind, street name and a house number from 1 to 250, plus a "/A" to "/D" suffix on one
    // draw in 8, for example "Viale Cavour, 12/B".
    v[2] = QStringLiteral("%1 %2, %3")
               .arg(QString::fromUtf8(rng.pick(StreetKinds)), QString::fromUtf8(rng.pick(StreetNames)))
               .arg(rng.between(1, 250))
        + (rng.between(1, 8) == 1 ? QStringLiteral("/%1").arg(QChar(u'A' + rng.between(0, 3))) : QString());
    // Zero-padded to five digits, so Roma's 118 gives "00118" and Sassari's 7100 gives "07100";
    // the offset keeps the CAP within the town's range.
    v[3] = QStringLiteral("%1").arg(town.capFirst + rng.between(0, town.capCount - 1), 5, 10,
                                    QLatin1Char('0'));
    v[4] = QString::fromUtf8(town.name);
    v[5] = QString::fromLatin1(town.province);
    const QString prefix = QString::fromLatin1(town.phonePrefix);
    v[6] = prefix + rng.digits(10 - int(prefix.size()));
    v[7] = prefix + rng.digits(10 - int(prefix.size()));
    // "3", then a number from 20 to 93, then seven digits: ten digits in all, for example
    // "3471234567".
    v[8] = QStringLiteral("3%1").arg(rng.between(20, 93)) + rng.digits(7);
    v[12] = iban(rng);
    // For a company, the contact is an unrelated random name; for a person, it is a random given
    // name with the member's own surname.
    v[13] = company ? QString::fromUtf8(rng.pick(GivenNames).name) + QLatin1Char(' ')
            + QString::fromUtf8(rng.pick(Surnames))
                    : QString::fromUtf8(rng.pick(GivenNames).name) + QLatin1Char(' ') + surname;
    const QString year = QString::number(rng.between(2005, 2024));
    const QString when = date(rng, 2010, 2024);
    const QString number = QString::number(rng.between(1, 9999));
    // The multi-argument arg() fills %1 with the year, %2 with the date and %3 with the number in
    // a single pass, in whatever order they appear in the template.
    v[14] = QString::fromUtf8(rng.pick(Notes)).arg(year, when, number);
    return v;
}

} // namespace

bool writeMemberWorkbook(const QString &path, int members, const QString &password, Error *error)
{
    // Row 0 holds the headings, so members may range from 0 to MaxRows-1 and occupy rows 1 to
    // members; a value of 0 gives a workbook with headings only.
    if (members < 0 || members > xls::MaxRows - 1)
        return fail(error, Error{ErrorCode::InvalidAddress, QStringLiteral("Troppi soci per un foglio.")});
    std::unique_ptr<xls::Workbook> book = xls::Workbook::createNew();
    xls::Workbook &wb = *book;
    // All sheets are added before any cell is written, since the headings and the member rows look
    // the sheets up by name.
    for (const QString &name : layout::sheetsInAddOrder()) {
        if (wb.addWorksheet(name, error) < 0)
            return false;
    }
    // Writes the labels across row 0 or, with down set, down column A. It stops at the first
    // failing setCell, leaving error filled, and otherwise freezes the first row.
    auto headings = [&](const QString &sheet, const QStringList &texts, bool down) {
        const int s = wb.sheetIndex(sheet);
        for (int i = 0; i < texts.size(); ++i) {
            if (!wb.setCell(s, down ? i : 0, down ? 0 : i, xls::CellValue::fromText(texts[i]), error))
                return false;
        }
        wb.freezeRows(s, 1);
        return true;
    };
    if (!headings(layout::Anagrafe, layout::anagrafeHeadings(), false)
        || !headings(layout::Fatture, layout::fattureHeadings(), false)
        || !headings(layout::Utilita, layout::utilitaHeadings(), false)
        || !headings(layout::Utente, layout::utenteLabels(), true))
        return false;
    const int utilita = wb.sheetIndex(layout::Utilita);
    // Row 1 of every Utilità heading column receives the same first entry.
    for (int c = 0; c < layout::utilitaHeadings().size(); ++c)
        wb.setCell(utilita, 1, c, xls::CellValue::fromText(layout::UtilitaFirstEntry), error);

    const int anagrafe = wb.sheetIndex(layout::Anagrafe);
    // The columns the layout lists as text get that format before any data goes in.
    for (const QString &letters : layout::anagrafeTextColumns())
        wb.setColumnTextFormat(anagrafe, xls::parseColumnLetters(letters));

    // The seed depends only on members, so the same count regenerates the same draws.
    Rng rng(20240601u + std::uint32_t(members));
    for (int id = 1; id <= members; ++id) {
        const std::array<QString, 15> values = member(rng, id);
        // Row id holds member id: the ID as a number in column A, then its 15 texts in columns B
        // to P.
        if (!wb.setCell(anagrafe, id, 0, xls::CellValue::fromNumber(id), error))
            return false;
        for (int c = 0; c < 15; ++c) {
            if (!wb.setCell(anagrafe, id, c + 1, xls::CellValue::fromText(values[size_t(c)]), error))
                return false;
        }
    }
    // Fitting runs after all cells exist, so the widths reflect the full data.
    for (int s = 0; s < wb.sheetCount(); ++s)
        wb.autoFitUsedColumns(s);
    wb.selectSheet(0);
    return WorkbookFile::write(wb, path, password, error);
}

} // namespace gestione::bench
