#include "motd/motd_settings.h"

#include <cpprest/base_uri.h>

#include <cstdlib>

#ifndef TZ_MOTD_URL_DEFAULT
#define TZ_MOTD_URL_DEFAULT ""
#endif
#ifndef TZ_MOTD_KEY_DEFAULT
#define TZ_MOTD_KEY_DEFAULT ""
#endif

namespace {

std::string setting(const char* variable, const char* build_default) {
  const char* value = std::getenv(variable);
  return value ? std::string(value) : std::string(build_default);
}

bool usable_key(const std::string& key) {
  if (key.empty()) return false;
  // Visible ASCII only: no blanks, line breaks or other controls that could
  // end the header and start another.
  for (char c : key) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

bool usable_base_url(const std::string& text) {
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
    std::string url = setting("TZ_ORVANE_MOTD_URL", TZ_MOTD_URL_DEFAULT);
    std::string key = setting("TZ_ORVANE_MOTD_KEY", TZ_MOTD_KEY_DEFAULT);
    if (!usable_base_url(url) || !usable_key(key)) return false;
    settings.base_url = utility::conversions::to_string_t(url);
    settings.api_key = utility::conversions::to_string_t(key);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
