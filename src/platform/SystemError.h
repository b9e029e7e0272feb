#pragma once

#include <QString>

namespace gestione::platform {

// What the system said when it refused a call: its own code, kept as it is from the call that failed to
// the message that says why. Callers never read the code: they ask what they need to tell apart, and
// text() puts it into words, from the one table of this system's errors.
class SystemError
{
public:
    SystemError() = default;
    // The error of the call that has just failed, on this thread.
    static SystemError last();
    // One of this system's own codes.
    static SystemError ofCode(qint64 code)
    {
        SystemError e;
        e.m_code = code;
        return e;
    }

    bool isError() const { return m_code != 0; }
    explicit operator bool() const { return isError(); }
    qint64 code() const { return m_code; }

    // Nothing has that name, or a folder on the way is missing.
    bool isMissing() const;
    // Something has that name already.
    bool isExists() const;
    // A symbolic link where none is followed.
    bool isLink() const;
    // Another program holds the file for a moment or for good (on Windows a sharing or lock violation).
    bool isInUse() const;

    // In Italian, for the operator: "il disco è pieno". A code the table does not know keeps the
    // system's own words after ours.
    QString text() const;

    friend bool operator==(const SystemError &, const SystemError &) = default;

private:
    qint64 m_code = 0;
};

} // namespace gestione::platform
