// The user's locale name.
#include "../sim/sim_internal.h"
#include "../sim/user_state.h"
#include "tz_windows.h"

extern "C" int GetUserDefaultLocaleName(LPWSTR localeName, int nameLength) {
  std::u16string name = tzsim::detail::to_utf16(tzsim::detail::user_state().locale);
  // An empty locale in the user state fails as an invalid parameter. This is checked before the
  // buffer is.
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!localeName || nameLength <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The needed size counts the terminator. For example, "en-US" needs 6, and 6 is also the return
  // value on success.
  int needed = static_cast<int>(name.size()) + 1;
  if (nameLength < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  name.copy(localeName, name.size());
  localeName[name.size()] = u'\0';
  return needed;
}
