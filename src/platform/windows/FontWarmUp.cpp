#include "FontWarmUp.h"

namespace gestione::platform {

// Windows keeps the session's fonts loaded and Qt asks the system for them on first use: there is no
// configuration to read ahead, so no thread is started.
FontWarmUp::FontWarmUp() = default;

} // namespace gestione::platform
