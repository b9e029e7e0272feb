#pragma once

#include <QString>

namespace gestione::xls {

// What went wrong, for the caller to act on; message is the Italian text for the office.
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
    NotAFile,
    FileTooLarge,
    OutOfMemory,
    BackupFailed,
    NotWritable,
    InvalidColumns,
    LockUnusable,
};

// The text of a code, with %1 and %2 for what the caller names (a file, a sheet, a reason); empty for
// the codes whose text is made where they arise.
inline QString errorText(ErrorCode code)
{
    // One entry a line, so that new codes merge cleanly.
    // clang-format off
    switch (code) {
    case ErrorCode::FileMissing: return QStringLiteral("Il file %1 non è stato trovato.");
    case ErrorCode::FileUnreadable: return QStringLiteral("Impossibile leggere il file %1: %2.");
    case ErrorCode::NotAFile: return QStringLiteral("Impossibile leggere il file %1: è %2, non un file di dati.");
    case ErrorCode::FileTooLarge: return QStringLiteral("Impossibile leggere il file %1: è troppo grande (%2) per essere una cartella di lavoro di questo programma.");
    case ErrorCode::OutOfMemory: return QStringLiteral("Memoria insufficiente per lavorare sul file %1.");
    case ErrorCode::WriteFailed: return QStringLiteral("Impossibile salvare il file %1: %2. Il file su disco è rimasto com'era.");
    case ErrorCode::BackupFailed: return QStringLiteral("Impossibile creare la copia di sicurezza di %1 nella cartella %2: il file non è stato salvato. Controllare che la cartella esista e che ci sia spazio sul disco.");
    case ErrorCode::NotWritable: return QStringLiteral("Impossibile scrivere in %1: %2.");
    case ErrorCode::InvalidPassword: return QStringLiteral("La password deve avere da 1 a 15 caratteri.");
    case ErrorCode::FileExists: return QStringLiteral("Il file %1 esiste già: non viene sovrascritto.");
    case ErrorCode::NoSuchSheet: return QStringLiteral("Il foglio \"%1\" non esiste.");
    case ErrorCode::InvalidAddress: return QStringLiteral("L'indirizzo di cella \"%1\" non è valido (colonne da A a IV, righe da 1 a 65536).");
    case ErrorCode::InvalidColumns: return QStringLiteral("Le colonne \"%1\" non sono valide (da A a IV).");
    case ErrorCode::NotOpen: return QStringLiteral("Nessuna cartella di lavoro è aperta.");
    case ErrorCode::LockUnusable: return QStringLiteral("Impossibile riservare l'archivio %1 per questo programma: %2.");
    default: return QString();
    }
    // clang-format on
}

struct Error
{
    ErrorCode code = ErrorCode::None;
    QString message;

    bool isError() const { return code != ErrorCode::None; }
    explicit operator bool() const { return isError(); }

    static Error make(ErrorCode code, const QString &message) { return Error{code, message}; }
};

// Fills *out when the caller asked for the details; always returns false so that callers can write
// `return fail(error, ...)`.
inline bool fail(Error *out, ErrorCode code, const QString &message)
{
    if (out)
        *out = Error{code, message};
    return false;
}

// The same with the code's own text, its %1 and %2 filled in.
inline bool failWith(Error *out, ErrorCode code, const QString &first = QString(),
                     const QString &second = QString())
{
    QString text = errorText(code);
    if (text.contains(QLatin1String("%2")))
        text = text.arg(first, second);
    else if (text.contains(QLatin1String("%1")))
        text = text.arg(first);
    return fail(out, code, text);
}

} // namespace gestione::xls
