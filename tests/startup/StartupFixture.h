#pragma once

// The start-up tests' helpers live in tests/common; this name stays for the tests that include it.
#include "RecordingDialogs.h"
#include "TestWorkbooks.h"
