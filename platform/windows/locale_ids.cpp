// Locale names and their identifiers.
#include <cctype>
#include <string>

#include "tz_windows.h"
#include "tzsim/call_faults.h"

namespace {

struct Locale {
  const char* name;
  LCID id;
};

// The locales of the speech languages and a few neighbours.
const Locale kLocales[] = {
    {"ar-SA", 0x0401}, {"zh-TW", 0x0404}, {"cs-CZ", 0x0405}, {"da-DK", 0x0406}, {"de-DE", 0x0407},
    {"el-GR", 0x0408}, {"en-US", 0x0409}, {"fi-FI", 0x040B}, {"fr-FR", 0x040C}, {"he-IL", 0x040D},
    {"hu-HU", 0x040E}, {"it-IT", 0x0410}, {"ja-JP", 0x0411}, {"ko-KR", 0x0412}, {"nl-NL", 0x0413},
    {"nb-NO", 0x0414}, {"pl-PL", 0x0415}, {"pt-BR", 0x0416}, {"ru-RU", 0x0419}, {"sv-SE", 0x041D},
    {"tr-TR", 0x041F}, {"zh-CN", 0x0804}, {"de-CH", 0x0807}, {"en-GB", 0x0809}, {"es-MX", 0x080A},
    {"pt-PT", 0x0816}, {"de-AT", 0x0C07}, {"en-AU", 0x0C09}, {"es-ES", 0x0C0A}, {"fr-CA", 0x0C0C},
    {"en-CA", 0x1009}, {"en-NZ", 0x1409}, {"en-IE", 0x1809}, {"en-IN", 0x4009},
};

// Compares an ASCII name with a wide one without regard to case. A wide character above 0x7F, or a
// wide string that ends early, is a mismatch. The wide string must also end exactly where the
// table name does, so "en-US-x" does not match.
bool same_name(const char* a, LPCWSTR b) {
  for (; *a; ++a, ++b) {
    if (*b == 0 || *b > 0x7F) return false;
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<int>(*b))) return false;
  }
  return *b == 0;
}

}  // namespace

extern "C" LCID LocaleNameToLCID(LPCWSTR name, DWORD flags) {
  uint32_t code = 0;
  // An armed fault for this call wins over everything else, even a null name. Its code becomes the
  // last error.
  if (tzsim::take_call_fault("LocaleNameToLCID", code)) {
    SetLastError(code);
    return 0;
  }
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The table is searched in order and the first match is returned. A name not in the table fails
  // as an invalid parameter.
  for (const Locale& l : kLocales)
    if (same_name(l.name, name)) return l.id;
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}
