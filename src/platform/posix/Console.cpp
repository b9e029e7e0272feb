#include "Console.h"

namespace gestione::platform {

// A POSIX program inherits its standard streams whatever it shows, and writes them byte for byte.
void useStartingConsole() { }

} // namespace gestione::platform
