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
};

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

} // namespace gestione::xls
