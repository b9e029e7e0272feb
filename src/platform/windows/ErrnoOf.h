#pragma once

// The seam's callers tell errors apart by their POSIX numbers, so the system's own codes are
// translated once here, as the C runtime does for its own calls.
namespace gestione::platform {

int errnoOf(unsigned long systemError);
// errnoOf(GetLastError()).
int lastErrno();

} // namespace gestione::platform
