// Locale names.
#pragma once

#include "win/types.h"

#define LOCALE_NAME_MAX_LENGTH 85

typedef DWORD LCID;

extern "C" {
// Returns the name's length in characters including the terminating null,
// or 0 on failure.
int GetUserDefaultLocaleName(LPWSTR localeName, int nameLength);
// The identifier of a locale name ("en-US", any case), or 0 for a name the
// machine does not know.
LCID LocaleNameToLCID(LPCWSTR name, DWORD flags);
}
