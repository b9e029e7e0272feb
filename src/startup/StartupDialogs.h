#pragma once

// The start-up's name for the program's dialogs, for code written before they served the windows
// too; new code says Dialogs.
#include "Dialogs.h"

namespace gestione {
using StartupDialogs = Dialogs;
}
