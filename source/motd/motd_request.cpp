#include "motd/motd_request.h"

#include "common/build_config.h"
#include "tz_max.h"
#include "tz_windows.h"

namespace {

const int32_t kProductId = 2;
const int32_t kProductMajor = 1;
const int32_t kProductMinor = 2;
const int32_t kProductBuild = 20210521;

using web::json::value;

utility::string_t key(const char* name) { return utility::conversions::to_string_t(name); }

// Text of a fixed-size wide field, up to its terminator or its end.
utility::string_t wide_field(const WCHAR* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n]) ++n;
  return utility::conversions::to_string_t(std::u16string(field, n));
}

}  // namespace

web::json::value motd_request_body() {
  value body = value::object(false);
  body[key("prodId")] = value::number(kProductId);
  body[key("prodMajor")] = value::number(kProductMajor);
  body[key("prodMinor")] = value::number(kProductMinor);
  body[key("prodBuild")] = value::number(kProductBuild);
  body[key("prodRevision")] = value::number(static_cast<int32_t>(TZ_BUILD_NUMBER));

  unsigned host_version = static_cast<uint16_t>(maxversion());
  body[key("maxMajor")] = value::number(static_cast<int32_t>((host_version >> 8) & 15));
  body[key("maxMinor")] = value::number(static_cast<int32_t>(host_version & 255));
  body[key("maxPlatform")] = value::number(static_cast<int32_t>(TZ_PLATFORM_BITS));

  WCHAR locale[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) > 0)
    body[key("usrLocale")] = value::string(wide_field(locale, LOCALE_NAME_MAX_LENGTH));

  RTL_OSVERSIONINFOEXW os = {};
  os.dwOSVersionInfoSize = sizeof os;
  if (RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&os)) == STATUS_SUCCESS) {
    body[key("osMajor")] = value::number(static_cast<uint32_t>(os.dwMajorVersion));
    body[key("osMinor")] = value::number(static_cast<uint32_t>(os.dwMinorVersion));
    body[key("osBuild")] = value::number(static_cast<uint32_t>(os.dwBuildNumber));
    body[key("osPlatform")] = value::number(static_cast<uint32_t>(os.dwPlatformId));
    body[key("osCSDver")] = value::string(wide_field(os.szCSDVersion, 128));
    body[key("osSPmajor")] = value::number(static_cast<int32_t>(os.wServicePackMajor));
    body[key("osSPminor")] = value::number(static_cast<int32_t>(os.wServicePackMinor));
    body[key("osSuite")] = value::number(static_cast<int32_t>(os.wSuiteMask));
    body[key("osProdType")] = value::number(static_cast<int32_t>(os.wProductType));
    body[key("osReserved")] = value::number(static_cast<int32_t>(os.wReserved));
  }
  return body;
}
