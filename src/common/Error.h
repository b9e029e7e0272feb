/*
 * Names each failure as an ErrorCode with one Italian template. errorText() fills in the
 * template's placeholders. Error carries the code together with the finished message. fail() and
 * failWith() let a bool-returning function store an Error through an optional pointer and return
 * false in one statement. The path is: code → errorTemplate() → errorText() → Error::make() →
 * failWith() → fail().
 */
#pragma once

#include <QString>

namespace gestione {

// What went wrong, for the caller to act on; each code has one Italian text, in errorText().
enum class ErrorCode {
    None,
    FileMissing,
    FileUnreadable,
    WrongPassword,
    NotAWorkbook,
    Corrupt,
    OldFormat,
    UnsupportedProtection,
    WriteFailed,
    InvalidPassword,
    FileExists,
    NoSuchSheet,
    SheetExists,
    InvalidSheetName,
    InvalidAddress,
    ValueTooLong,
    NotOpen,
    KeyUnavailable,
    NotAFile,
    FileTooLarge,
    OutOfMemory,
    BackupFailed,
    NotWritable,
    InvalidColumns,
    LockUnusable,
    FolderUnusable,
    PasswordSettingInvalid,
    NoHomeFolder,
    WorkbookChanged,
    ExportFailed,
    FileHeldElsewhere,
};

// The text the office reads for a code: %1 is the subject (a file's or a sheet's name), %2 the detail.
inline QString errorTemplate(ErrorCode code)
{
    // One code a line, so that codes added on other branches merge cleanly.
    // clang-format off
    switch (code) {
    // The empty text makes errorText(ErrorCode::None) empty too, since it contains no placeholder.
    case ErrorCode::None: return QString();
    case ErrorCode::FileMissing: return QStringLiteral("Il file %1 non è stato trovato.");
    case ErrorCode::FileUnreadable: return QStringLiteral("Impossibile leggere il file %1: %2.");
    case ErrorCode::WrongPassword: return QStringLiteral("La password non è corretta: il file %1 non può essere aperto.");
    case ErrorCode::NotAWorkbook: return QStringLiteral("Il file %1 non è una cartella di lavoro Excel 97-2003 (.xls).");
    case ErrorCode::Corrupt: return QStringLiteral("Il file %1 è danneggiato o incompleto e non può essere letto.");
    case ErrorCode::OldFormat: return QStringLiteral("Il file %1 è in un formato Excel troppo vecchio (Excel 95 o precedente): aprirlo con Excel o LibreOffice e salvarlo come Excel 97-2003.");
    case ErrorCode::UnsupportedProtection: return QStringLiteral("Il file %1 usa una protezione non supportata (%2): aprirlo con Excel o LibreOffice e salvarlo di nuovo con la password.");
    case ErrorCode::WriteFailed: return QStringLiteral("Impossibile salvare il file %1: %2. Il file su disco è rimasto com'era.");
    // This template has no placeholder, so any subject or detail passed with it is dropped.
    case ErrorCode::InvalidPassword: return QStringLiteral("La password deve avere da 1 a 15 caratteri, contati come li contano Excel e LibreOffice: le emoji e alcuni simboli rari valgono 2 caratteri ciascuno.");
    case ErrorCode::FileExists: return QStringLiteral("Il file %1 esiste già: non viene sovrascritto.");
    case ErrorCode::NoSuchSheet: return QStringLiteral("Il foglio \"%1\" non esiste.");
    case ErrorCode::SheetExists: return QStringLiteral("Il foglio \"%1\" esiste già.");
    case ErrorCode::InvalidSheetName: return QStringLiteral("Il nome di foglio \"%1\" non è valido.");
    case ErrorCode::InvalidAddress: return QStringLiteral("L'indirizzo di cella \"%1\" non è valido (colonne da A a IV, righe da 1 a 65536).");
    // This template has no placeholder either, so the message is the same for any cell or text.
    case ErrorCode::ValueTooLong: return QStringLiteral("Il testo è troppo lungo per una cella (al massimo 32767 caratteri).");
    case ErrorCode::NotOpen: return QStringLiteral("Nessuna cartella di lavoro è aperta.");
    case ErrorCode::KeyUnavailable: return QStringLiteral("Impossibile generare la chiave di cifratura.");
    case ErrorCode::NotAFile: return QStringLiteral("Impossibile leggere il file %1: è %2, non un file di dati.");
    case ErrorCode::FileTooLarge: return QStringLiteral("Impossibile leggere il file %1: è troppo grande (%2) per essere una cartella di lavoro di questo programma.");
    case ErrorCode::OutOfMemory: return QStringLiteral("Memoria insufficiente per lavorare sul file %1.");
    case ErrorCode::BackupFailed: return QStringLiteral("Impossibile creare la copia di sicurezza di %1 nella cartella %2: il file non è stato salvato. Controllare che la cartella esista e che ci sia spazio sul disco.");
    case ErrorCode::NotWritable: return QStringLiteral("Impossibile scrivere in %1: %2.");
    case ErrorCode::InvalidColumns: return QStringLiteral("Le colonne \"%1\" non sono valide (da A a IV).");
    case ErrorCode::LockUnusable: return QStringLiteral("Impossibile riservare l'archivio %1 per questo programma: %2.");
    case ErrorCode::FolderUnusable: return QStringLiteral("Impossibile usare la cartella %1: %2.");
    case ErrorCode::PasswordSettingInvalid: return QStringLiteral("La password indicata in %1 non si può usare: %2. Correggere l'impostazione, poi riavviare il programma.");
    case ErrorCode::NoHomeFolder: return QStringLiteral("Non si sa quale sia la cartella personale dell'utente (la variabile d'ambiente HOME non è impostata), quindi nemmeno dove tenere l'archivio: indicare la cartella con --cartella o con GESTIONE_CARTELLA.");
    case ErrorCode::WorkbookChanged: return QStringLiteral("Il file %1 non è più quello aperto all'inizio della sessione: %2.");
    case ErrorCode::ExportFailed: return QStringLiteral("Impossibile scrivere il foglio \"%1\" sullo standard output: %2. Il CSV è rimasto incompleto.");
    case ErrorCode::FileHeldElsewhere: return QStringLiteral("Il file %1 è aperto in un altro programma (per esempio Excel, LibreOffice o un'altra copia di questo programma), che non ne permette l'uso.");
    }
    // clang-format on
    return QString();
}

// The text with its placeholders filled; a text without them ignores the arguments.
inline QString errorText(ErrorCode code, const QString &subject = QString(),
                         const QString &detail = QString())
{
    // Each template is chosen by code only. The caller supplies the file or sheet name and the
    // detail text.
    QString text = errorTemplate(code);
    // The two-argument arg() replaces %1 and %2 in a single pass, so a subject that itself
    // contains "%2" is not filled again. For example, FileUnreadable with "soci.xls" and "permesso
    // negato" gives "Impossibile leggere il file soci.xls: permesso negato.".
    if (text.contains(QLatin1String("%2")))
        return text.arg(subject, detail);
    // One-placeholder templates such as FileMissing take the subject; the detail is ignored.
    if (text.contains(QLatin1String("%1")))
        return text.arg(subject);
    // Calling arg() on text without markers makes Qt print a warning, so texts without markers,
    // including None's empty one, are returned untouched.
    return text;
}

// code decides whether this is a failure. message is what the office reads. Building it directly,
// rather than with make(), lets message differ from the table.
struct Error
{
    ErrorCode code = ErrorCode::None;
    QString message;

    // Truthy means failed, so `if (error)` takes the failure branch. This is the opposite sense
    // from fail()'s return value.
    bool isError() const { return code != ErrorCode::None; }
    // The conversion is explicit, so an Error tests in conditions but never turns silently into an
    // int or a bool argument.
    explicit operator bool() const { return isError(); }

    // The error with its text from the table.
    static Error make(ErrorCode code, const QString &subject = QString(), const QString &detail = QString())
    {
        // The text is rendered here, once, so the Error carries a finished string.
        return Error{code, errorText(code, subject, detail)};
    }
};

// Fills *out when the caller asked for the details; always returns false so that callers can write
// `return fail(error, someError)`.
inline bool fail(Error *out, const Error &error)
{
    // A null out is allowed: callers that don't want details still get false, and nothing is
    // written.
    if (out)
        *out = error;
    return false;
}

// The same with the code's own text from the table, its subject and detail filled in.
inline bool failWith(Error *out, ErrorCode code, const QString &subject = QString(),
                     const QString &detail = QString())
{
    // For example, failWith(err, ErrorCode::NoSuchSheet, "Soci") stores NoSuchSheet with the
    // message «Il foglio "Soci" non esiste.» in *err and returns false.
    return fail(out, Error::make(code, subject, detail));
}

} // namespace gestione
