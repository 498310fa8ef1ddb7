// Multimedia class scheduling: a thread joins a named task for the time it
// does time-critical work.
#pragma once

#include "win/types.h"

extern "C" {
// Joins the task `taskName` ("Audio", "Pro Audio", ...); *taskIndex is an
// identifier in and out (0 asks for a new one). Returns a handle to give to
// AvRevertMmThreadCharacteristics, or null with the last error set.
HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex);
BOOL AvRevertMmThreadCharacteristics(HANDLE avrtHandle);
}
