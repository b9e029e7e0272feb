#pragma once

// The engine's tests include this name; the helpers live in tests/common.
#include "TestFiles.h"
