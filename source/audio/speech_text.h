// Text conversions of the speech side: the locale and grammar path to the
// platform's UTF-16, and recognised UTF-16 text to the host's UTF-8.
#pragma once

#include <string>

#include "tz_windows.h"

// UTF-8 to UTF-16; false for invalid UTF-8 or more than `max_units` units.
bool speech_to_utf16(const char* text, size_t max_units, std::u16string& out);
// UTF-16 (null-terminated) to UTF-8 in `out` (`size` bytes with the
// terminator); false for a null text, an unpaired surrogate or a text that
// does not fit.
bool speech_to_utf8(LPCWSTR text, char* out, size_t size);
