#include "motd/motd_settings.h"

#include <cpprest/base_uri.h>

#include <string>

#include "tz_windows.h"

#ifndef TZ_MOTD_URL_DEFAULT
#define TZ_MOTD_URL_DEFAULT ""
#endif
#ifndef TZ_MOTD_KEY_DEFAULT
#define TZ_MOTD_KEY_DEFAULT ""
#endif

namespace {

// The variable from the machine's environment, or the build's value when it
// is not set there. A value that is not valid UTF-16 is not usable (empty).
std::string motd_setting_value(const char16_t* variable, const char* build_default) {
  std::u16string value(64, u'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(variable, &value[0], static_cast<DWORD>(value.size()));
    // Not set: the build's value. Set but empty (or unreadable): unusable.
    if (n == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::string(build_default) : std::string();
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    // Too small: n is the size needed, terminator included.
    value.assign(n, u'\0');
  }
  try {
    return utility::conversions::utf16_to_utf8(value);
  } catch (const std::exception&) {
    return std::string();
  }
}

bool usable_motd_key(const std::string& key) {
  if (key.empty()) return false;
  // Visible ASCII only: no blanks, line breaks or other controls that could
  // end the header and start another.
  for (char c : key) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

bool usable_motd_base_url(const std::string& text) {
  utility::string_t url = utility::conversions::to_string_t(text);
  if (url.empty() || !web::uri::validate(url)) return false;
  web::uri uri(url);
  return uri.scheme() == utility::conversions::to_string_t("https") && !uri.host().empty() && uri.user_info().empty() &&
         uri.query().empty() && uri.fragment().empty() &&
         (uri.path().empty() || uri.path() == utility::conversions::to_string_t("/"));
}

}  // namespace

bool read_motd_server_settings(MotdServerSettings& settings) {
  try {
    std::string url = motd_setting_value(u"TZ_ORVANE_MOTD_URL", TZ_MOTD_URL_DEFAULT);
    std::string key = motd_setting_value(u"TZ_ORVANE_MOTD_KEY", TZ_MOTD_KEY_DEFAULT);
    if (!usable_motd_base_url(url) || !usable_motd_key(key)) return false;
    settings.base_url_utf16 = utility::conversions::utf8_to_utf16(url);
    settings.base_url = std::move(url);
    settings.api_key = std::move(key);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
