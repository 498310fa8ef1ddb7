/*
 * Builds the JSON body of the announcement request: the product's fixed identifiers and build
 * number, the host's version and pointer width, the user's locale and the system's version
 * details. A field the system cannot give, the locale or the whole version block, is left out
 * rather than sent empty. Numbers from unsigned 32-bit system fields are sent as unsigned, the
 * rest as signed 32-bit.
 */
#include "motd/motd_request.h"

#include "common/build_config.h"
#include "tz_max.h"
#include "tz_windows.h"

namespace {

const int32_t kMotdProductId = 2;
const int32_t kMotdProductMajor = 1;
const int32_t kMotdProductMinor = 2;
const int32_t kMotdProductBuild = 20210521;

utility::string_t motd_body_key(const char* name) { return utility::conversions::to_string_t(name); }

// Text of a fixed-size wide field, up to its terminator or its end.
utility::string_t wide_field_text(const WCHAR* field, size_t capacity) {
  // The scan stops at `capacity` too, so a field that fills its buffer with no terminator is not
  // read past its end.
  size_t n = 0;
  while (n < capacity && field[n]) ++n;
  return utility::conversions::to_string_t(std::u16string(field, n));
}

}  // namespace

web::json::value motd_request_body() {
  web::json::value body = web::json::value::object(false);
  body[motd_body_key("prodId")] = web::json::value::number(kMotdProductId);
  body[motd_body_key("prodMajor")] = web::json::value::number(kMotdProductMajor);
  body[motd_body_key("prodMinor")] = web::json::value::number(kMotdProductMinor);
  body[motd_body_key("prodBuild")] = web::json::value::number(kMotdProductBuild);
  body[motd_body_key("prodRevision")] = web::json::value::number(static_cast<int32_t>(TZ_BUILD_NUMBER));

  // Only the low 16 bits are kept: bits 8 to 11 give the major number and the low byte the minor,
  // so 0x0815 gives major 8 and minor 21.
  unsigned host_version = static_cast<uint16_t>(maxversion());
  body[motd_body_key("maxMajor")] = web::json::value::number(static_cast<int32_t>((host_version >> 8) & 15));
  body[motd_body_key("maxMinor")] = web::json::value::number(static_cast<int32_t>(host_version & 255));
  body[motd_body_key("maxPlatform")] = web::json::value::number(static_cast<int32_t>(TZ_PLATFORM_BITS));

  WCHAR locale[LOCALE_NAME_MAX_LENGTH] = {};
  // A return of 0 means the call failed, and then no usrLocale member is added.
  if (GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) > 0)
    body[motd_body_key("usrLocale")] = web::json::value::string(wide_field_text(locale, LOCALE_NAME_MAX_LENGTH));

  RTL_OSVERSIONINFOEXW os = {};
  // The size must name the extended structure, so that the service pack, suite and product type
  // fields are filled as well.
  os.dwOSVersionInfoSize = sizeof os;
  if (RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&os)) == STATUS_SUCCESS) {
    body[motd_body_key("osMajor")] = web::json::value::number(static_cast<uint32_t>(os.dwMajorVersion));
    body[motd_body_key("osMinor")] = web::json::value::number(static_cast<uint32_t>(os.dwMinorVersion));
    body[motd_body_key("osBuild")] = web::json::value::number(static_cast<uint32_t>(os.dwBuildNumber));
    body[motd_body_key("osPlatform")] = web::json::value::number(static_cast<uint32_t>(os.dwPlatformId));
    // 128 is the capacity of szCSDVersion, which bounds the scan.
    body[motd_body_key("osCSDver")] = web::json::value::string(wide_field_text(os.szCSDVersion, 128));
    body[motd_body_key("osSPmajor")] = web::json::value::number(static_cast<int32_t>(os.wServicePackMajor));
    body[motd_body_key("osSPminor")] = web::json::value::number(static_cast<int32_t>(os.wServicePackMinor));
    body[motd_body_key("osSuite")] = web::json::value::number(static_cast<int32_t>(os.wSuiteMask));
    body[motd_body_key("osProdType")] = web::json::value::number(static_cast<int32_t>(os.wProductType));
    body[motd_body_key("osReserved")] = web::json::value::number(static_cast<int32_t>(os.wReserved));
  }
  return body;
}
