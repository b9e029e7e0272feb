#pragma once

#include "Files.h"

#include <sys/stat.h>

namespace gestione::platform {

// A POSIX stat in the platform's terms.
FileStatus statusFrom(const struct stat &st);

} // namespace gestione::platform
