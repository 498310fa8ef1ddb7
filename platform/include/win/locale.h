// Locale names.
#pragma once

#include "win/types.h"

#define LOCALE_NAME_MAX_LENGTH 85

extern "C" {
// Returns the name's length in characters including the terminating null,
// or 0 on failure.
int GetUserDefaultLocaleName(LPWSTR localeName, int nameLength);
}
