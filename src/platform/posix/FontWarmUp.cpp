#include "FontWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace gestione::platform {

// Qt reads the same configuration through fontconfig, which is safe to use from several threads.
FontWarmUp::FontWarmUp()
    : m_thread([] { FcInit(); })
{ }

} // namespace gestione::platform
