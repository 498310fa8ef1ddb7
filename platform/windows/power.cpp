// Power management and the operating-system version, read from the machine's
// state. Settings are found by their subgroup and setting GUIDs; a setting
// the machine does not have answers ERROR_FILE_NOT_FOUND, as on Windows.
#include <cstring>
#include <vector>

#include "tz_windows.h"
#include "win_internal.h"

namespace {

// Reads 32 hex digits in order, skipping a hyphen before any digit. Data1 takes 8 digits, Data2
// and Data3 take 4 each, and each Data4 byte takes 2. For "FEA3413E-7E05-…", Data1 is 0xFEA3413E
// and Data2 is 0x7E05.
GUID parse_guid(const char* text) {
  auto hex = [](char c) -> uint32_t {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    // Any character that is not a digit or a lower-case letter is taken as an upper-case hex
    // letter.
    return static_cast<uint32_t>(c - 'A' + 10);
  };
  auto read = [&](int& pos, int digits) {
    uint32_t v = 0;
    for (int k = 0; k < digits; ++k) {
      // The hyphen inside the last group falls between two Data4 bytes, so this skip keeps the
      // byte boundaries right.
      if (text[pos] == '-') ++pos;
      v = (v << 4) | hex(text[pos++]);
    }
    return v;
  };
  GUID g{};
  int pos = 0;
  g.Data1 = read(pos, 8);
  g.Data2 = static_cast<uint16_t>(read(pos, 4));
  g.Data3 = static_cast<uint16_t>(read(pos, 4));
  for (auto& b : g.Data4) b = static_cast<uint8_t>(read(pos, 2));
  return g;
}

// Ties a key of the machine state's settings to the GUID pair a caller passes in.
struct SettingId {
  const char* name;
  GUID subgroup;
  GUID setting;
};

// The settings the machine knows, by the names of the control surface.
const std::vector<SettingId>& setting_ids() {
  // minprocessor and maxprocessor share a subgroup and differ only by setting. The subgroup of
  // personality is also the one a null subgroup stands for.
  static const std::vector<SettingId> ids = {
      {"personality", parse_guid("FEA3413E-7E05-4911-9A71-700331F1C294"),
       parse_guid("245D8541-3943-4422-B025-13A784F679B7")},
      {"usbsuspend", parse_guid("2A737441-1930-4402-8D77-B2BEBBA308A3"),
       parse_guid("48E6B7A6-50F5-4782-A5D4-53BB8F07E226")},
      {"linkstate", parse_guid("501A4D13-42AF-4429-9FD1-A8218C268E20"),
       parse_guid("EE12F906-D277-404B-B6DA-E5FA1A576DF5")},
      {"minprocessor", parse_guid("54533251-82BE-4824-96C1-47B60B740D00"),
       parse_guid("893DEE8E-2BEF-41E0-89C6-B55D0929964C")},
      {"maxprocessor", parse_guid("54533251-82BE-4824-96C1-47B60B740D00"),
       parse_guid("BC5038F7-23E0-4960-96DA-33ABAF5935EC")},
      {"intelgraphics", parse_guid("44F3BECA-A7C0-460E-9DF2-BB8B99E0CBA6"),
       parse_guid("3619C3F2-AFB2-4AFC-B0E9-E7FEF372DE36")},
      {"nvidia1", parse_guid("7516B95F-F776-4464-8C53-06167F40CC99"),
       parse_guid("89CC76A4-F226-4D4B-A040-6E9A1DA9B882")},
      {"nvidia2", parse_guid("528259F7-7BAE-4F30-8321-8AFA6E155C4C"),
       parse_guid("332F614F-C023-47BD-A74D-324C7FE0AE2B")},
  };
  return ids;
}

// The subgroup of settings that belong to no subgroup.
const GUID& no_subgroup() {
  // Matches the subgroup of the personality entry, so a null subgroup finds that setting.
  static const GUID g = parse_guid("FEA3413E-7E05-4911-9A71-700331F1C294");
  return g;
}

// The plan the machine reports as active: the high-performance plan.
const GUID& active_scheme() {
  static const GUID g = parse_guid("8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C");
  return g;
}

// Serves both the AC and DC readers, with ac choosing which stored value is returned. The scheme
// is only checked for null and never compared, so any scheme reads the same values.
DWORD read_value_index(const GUID* scheme, const GUID* subgroup, const GUID* setting, DWORD* value, bool ac) {
  if (!scheme || !setting || !value) return ERROR_INVALID_PARAMETER;
  const GUID& group = subgroup ? *subgroup : no_subgroup();
  for (const SettingId& id : setting_ids()) {
    // Both GUIDs must match. A known setting GUID under a different subgroup is not found.
    if (id.subgroup != group || id.setting != *setting) continue;
    std::lock_guard<std::mutex> lock(tzsim::detail::state_mutex());
    const auto& s = tzsim::detail::state().settings[id.name];
    switch (s.mode) {
      case tzsim::SettingMode::Value:
        *value = ac ? s.ac : s.dc;
        return ERROR_SUCCESS;
      case tzsim::SettingMode::Absent:
        return ERROR_FILE_NOT_FOUND;
      case tzsim::SettingMode::Error:
        // A configured error code is returned exactly as stored.
        return s.error;
    }
  }
  // An unknown GUID pair answers the same as a setting configured as Absent.
  return ERROR_FILE_NOT_FOUND;
}

constexpr NTSTATUS kStatusUnsuccessful = static_cast<NTSTATUS>(0xC0000001u);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000Du);
constexpr NTSTATUS kStatusBufferTooSmall = static_cast<NTSTATUS>(0xC0000023u);

}  // namespace

extern "C" {

// Both arguments are ignored; the result is whatever code the machine state holds.
DWORD PowerSettingAccessCheck(POWER_DATA_ACCESSOR accessFlags, const GUID* powerGuid) {
  std::lock_guard<std::mutex> lock(tzsim::detail::state_mutex());
  return tzsim::detail::state().fail_access_check;
}

LONG CallNtPowerInformation(POWER_INFORMATION_LEVEL level, PVOID input, ULONG inputLength, PVOID output,
                            ULONG outputLength) {
  // The input buffer is never read; only the capabilities level is served.
  if (level != SystemPowerCapabilities) return kStatusInvalidParameter;
  std::lock_guard<std::mutex> lock(tzsim::detail::state_mutex());
  const tzsim::detail::MachineState& s = tzsim::detail::state();
  // A configured failure takes precedence over a missing or short output buffer.
  if (s.fail_capabilities) return static_cast<LONG>(s.fail_capabilities);
  if (!output || outputLength < sizeof(SYSTEM_POWER_CAPABILITIES)) return kStatusBufferTooSmall;
  SYSTEM_POWER_CAPABILITIES caps;
  // Zeroing first leaves every field not set below as 0 or FALSE.
  std::memset(&caps, 0, sizeof caps);
  caps.PowerButtonPresent = TRUE;
  caps.SleepButtonPresent = TRUE;
  caps.SystemS4 = TRUE;
  caps.SystemS5 = TRUE;
  caps.HiberFilePresent = TRUE;
  caps.FullWake = TRUE;
  caps.ProcessorThrottle = TRUE;
  caps.ProcessorMinThrottle = 5;
  caps.ProcessorMaxThrottle = 100;
  caps.AoAc = s.aoac ? TRUE : FALSE;
  caps.SystemS3 = s.aoac ? FALSE : TRUE;  // modern standby replaces S3
  // A battery is reported whenever the AC line status is anything but 1, so 0 and 255 both count
  // as having a battery.
  caps.SystemBatteriesPresent = s.ac_line_status != 1 ? TRUE : FALSE;
  caps.AcOnLineWake = PowerSystemUnspecified;
  caps.SoftLidWake = PowerSystemUnspecified;
  caps.RtcWake = PowerSystemSleeping3;
  caps.MinDeviceWakeState = PowerSystemSleeping1;
  caps.DefaultLowLatencyWake = PowerSystemUnspecified;
  std::memcpy(output, &caps, sizeof caps);
  return STATUS_SUCCESS;
}

BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) {
  std::lock_guard<std::mutex> lock(tzsim::detail::state_mutex());
  const tzsim::detail::MachineState& s = tzsim::detail::state();
  // The configured failure is checked before the null pointer, so it wins even when status is
  // null.
  if (s.fail_status) {
    SetLastError(s.fail_status);
    return FALSE;
  }
  if (!status) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With a battery, 3 * 3600 gives 10800 seconds remaining. Without one, the percentage and
  // remaining time are the "unknown" values 255 and 0xFFFFFFFF.
  const bool battery = s.ac_line_status != 1;
  status->ACLineStatus = s.ac_line_status;
  status->BatteryFlag = battery ? 1 : 128;  // high, or no system battery
  status->BatteryLifePercent = battery ? 80 : 255;
  status->SystemStatusFlag = s.battery_saver ? 1 : 0;
  status->BatteryLifeTime = battery ? 3 * 3600 : 0xFFFFFFFFu;
  status->BatteryFullLifeTime = 0xFFFFFFFFu;
  return TRUE;
}

DWORD PowerGetActiveScheme(HKEY userRootPowerKey, GUID** activePolicyGuid) {
  // The output pointer is written only on success.
  if (!activePolicyGuid) return ERROR_INVALID_PARAMETER;
  {
    // This lock is released before LocalAlloc, which takes the local-memory tracker's own lock.
    std::lock_guard<std::mutex> lock(tzsim::detail::state_mutex());
    if (DWORD code = tzsim::detail::state().fail_scheme) return code;
  }
  // The caller frees the copy with LocalFree.
  auto* copy = static_cast<GUID*>(LocalAlloc(LMEM_FIXED, sizeof(GUID)));
  if (!copy) return ERROR_NOT_ENOUGH_MEMORY;
  *copy = active_scheme();
  *activePolicyGuid = copy;
  return ERROR_SUCCESS;
}

// The root key is ignored. The AC and DC readers differ only in the flag passed.
DWORD PowerReadACValueIndex(HKEY rootPowerKey, const GUID* schemeGuid, const GUID* subGroupOfPowerSettingsGuid,
                            const GUID* powerSettingGuid, DWORD* acValueIndex) {
  return read_value_index(schemeGuid, subGroupOfPowerSettingsGuid, powerSettingGuid, acValueIndex, true);
}

DWORD PowerReadDCValueIndex(HKEY rootPowerKey, const GUID* schemeGuid, const GUID* subGroupOfPowerSettingsGuid,
                            const GUID* powerSettingGuid, DWORD* dcValueIndex) {
  return read_value_index(schemeGuid, subGroupOfPowerSettingsGuid, powerSettingGuid, dcValueIndex, false);
}

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info) {
  if (!info) return kStatusInvalidParameter;
  const ULONG size = info->dwOSVersionInfoSize;
  // The declared size must be one of the two structure sizes, and it decides whether the extended
  // fields are written.
  if (size != sizeof(RTL_OSVERSIONINFOW) && size != sizeof(RTL_OSVERSIONINFOEXW)) return kStatusInvalidParameter;
  std::lock_guard<std::mutex> lock(tzsim::detail::state_mutex());
  const tzsim::detail::MachineState& s = tzsim::detail::state();
  // Checked after the size test, so a bad size is reported as an invalid parameter even while
  // failure is configured.
  if (s.os_version_fails) return kStatusUnsuccessful;
  info->dwMajorVersion = s.os_major;
  info->dwMinorVersion = s.os_minor;
  info->dwBuildNumber = s.os_build;
  info->dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT
  // The service-pack string is cleared, so it reads as empty.
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  if (size == sizeof(RTL_OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<RTL_OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = 0;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0x0100;  // VER_SUITE_SINGLEUSERTS
    ex->wProductType = 1;     // VER_NT_WORKSTATION
    ex->wReserved = 0;
  }
  return STATUS_SUCCESS;
}

}  // extern "C"
