// The power state read at load and the performance cautions it leads to.
#include <mutex>
#include <string>

#include "object/startup.h"

// Set only by read_power_state; while it is false read_power_setting throws, so every setting read
// needs a successful read_power_state first.
bool g_powerSettingsReadable = false;
SYSTEM_POWER_CAPABILITIES g_powerCapabilities = {};
// ACLineStatus picks the AC or the DC value in read_power_setting; 255 is rejected when read.
SYSTEM_POWER_STATUS g_powerStatus = {};
GUID g_activePowerScheme = {};

namespace {

// A function-local static, so the reference below binds to a mutex that is constructed on this
// first call.
std::mutex& init_power_status_mutex() {
  static std::mutex m;
  return m;
}
// Built by static initialisation, before the module entry runs.
std::mutex& g_powerStatusMutex = init_power_status_mutex();

constexpr GUID kNoSubgroup = {0xFEA3413E, 0x7E05, 0x4911, {0x9A, 0x71, 0x70, 0x03, 0x31, 0xF1, 0xC2, 0x94}};
constexpr GUID kSchemePersonality = {0x245D8541, 0x3943, 0x4422, {0xB0, 0x25, 0x13, 0xA7, 0x84, 0xF6, 0x79, 0xB7}};
constexpr GUID kUsbSubgroup = {0x2A737441, 0x1930, 0x4402, {0x8D, 0x77, 0xB2, 0xBE, 0xBB, 0xA3, 0x08, 0xA3}};
constexpr GUID kUsbSelectiveSuspend = {0x48E6B7A6, 0x50F5, 0x4782, {0xA5, 0xD4, 0x53, 0xBB, 0x8F, 0x07, 0xE2, 0x26}};
constexpr GUID kPciExpressSubgroup = {0x501A4D13, 0x42AF, 0x4429, {0x9F, 0xD1, 0xA8, 0x21, 0x8C, 0x26, 0x8E, 0x20}};
constexpr GUID kLinkStatePowerManagement = {0xEE12F906, 0xD277, 0x404B, {0xB6, 0xDA, 0xE5, 0xFA, 0x1A, 0x57, 0x6D, 0xF5}};
constexpr GUID kProcessorSubgroup = {0x54533251, 0x82BE, 0x4824, {0x96, 0xC1, 0x47, 0xB6, 0x0B, 0x74, 0x0D, 0x00}};
constexpr GUID kMinimumProcessorState = {0x893DEE8E, 0x2BEF, 0x41E0, {0x89, 0xC6, 0xB5, 0x5D, 0x09, 0x29, 0x96, 0x4C}};
constexpr GUID kMaximumProcessorState = {0xBC5038F7, 0x23E0, 0x4960, {0x96, 0xDA, 0x33, 0xAB, 0xAF, 0x59, 0x35, 0xEC}};
constexpr GUID kIntelGraphicsSubgroup = {0x44F3BECA, 0xA7C0, 0x460E, {0x9D, 0xF2, 0xBB, 0x8B, 0x99, 0xE0, 0xCB, 0xA6}};
constexpr GUID kIntelGraphicsPowerPlan = {0x3619C3F2, 0xAFB2, 0x4AFC, {0xB0, 0xE9, 0xE7, 0xFE, 0xF3, 0x72, 0xDE, 0x36}};
constexpr GUID kNvidiaSubgroup1 = {0x7516B95F, 0xF776, 0x4464, {0x8C, 0x53, 0x06, 0x16, 0x7F, 0x40, 0xCC, 0x99}};
constexpr GUID kNvidiaSetting1 = {0x89CC76A4, 0xF226, 0x4D4B, {0xA0, 0x40, 0x6E, 0x9A, 0x1D, 0xA9, 0xB8, 0x82}};
constexpr GUID kNvidiaSubgroup2 = {0x528259F7, 0x7BAE, 0x4F30, {0x83, 0x21, 0x8A, 0xFA, 0x6E, 0x15, 0x5C, 0x4C}};
constexpr GUID kNvidiaSetting2 = {0x332F614F, 0xC023, 0x47BD, {0xA7, 0x4D, 0x32, 0x4C, 0x7F, 0xE0, 0xAE, 0x2B}};

// Reads what the cautions need, under the power-status lock. False when any
// read failed: then no caution is posted.
bool read_power_state() {
  std::lock_guard<std::mutex> guard(g_powerStatusMutex);
  // PowerSettingAccessCheck returns 0 when the active scheme may be read; any other result ends
  // the read.
  g_powerSettingsReadable = PowerSettingAccessCheck(ACCESS_ACTIVE_SCHEME, nullptr) == 0;
  if (!g_powerSettingsReadable) return false;
  if (CallNtPowerInformation(SystemPowerCapabilities, nullptr, 0, &g_powerCapabilities,
                             sizeof(g_powerCapabilities)) != 0 ||
      !GetSystemPowerStatus(&g_powerStatus) || g_powerStatus.ACLineStatus == 255) {
    g_powerSettingsReadable = false;
    return false;
  }
  // PowerGetActiveScheme allocates the GUID; it is copied into the global and the allocation is
  // given back with LocalFree.
  GUID* scheme = nullptr;
  if (PowerGetActiveScheme(nullptr, &scheme) != 0 || !scheme) {
    g_powerSettingsReadable = false;
    return false;
  }
  g_activePowerScheme = *scheme;
  LocalFree(scheme);
  return true;
}

// A null object posts the warning to the console without tying it to any box.
void caution(const char* text) { object_warn(nullptr, text); }

}  // namespace

// Builds "error N", then appends "=" and the system text when a message table has one, e.g. "error
// 2=" followed by that text.
std::string format_win32_error(DWORD code) {
  std::string text = "error " + std::to_string(code);
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
  LPSTR message = nullptr;
  DWORD length = FormatMessageA(flags | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, language,
                                reinterpret_cast<LPSTR>(&message), 0, nullptr);
  // The two networking libraries are tried only when the system table had nothing, and only if
  // already loaded: GetModuleHandleExA with flags 0 loads nothing but adds a reference, which
  // FreeLibrary drops.
  for (const char* library : {"wininet.dll", "winhttp.dll"}) {
    if (length != 0) break;
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(0, library, &module) || !module) continue;
    length = FormatMessageA(flags | FORMAT_MESSAGE_FROM_HMODULE, module, code, language,
                            reinterpret_cast<LPSTR>(&message), 0, nullptr);
    FreeLibrary(module);
  }
  if (length != 0 && message) text += "=" + std::string(message, length);
  if (message) LocalFree(message);
  return text;
}

DWORD read_power_setting(const GUID* subgroup, const GUID* setting, DWORD defaultValue) {
  if (!g_powerSettingsReadable) throw std::runtime_error("unable to read your computer's power settings");
  DWORD value = 0;
  // Only ACLineStatus 1 reads the AC index; every other status reads the DC one.
  DWORD result = g_powerStatus.ACLineStatus == 1
                     ? PowerReadACValueIndex(nullptr, &g_activePowerScheme, subgroup, setting, &value)
                     : PowerReadDCValueIndex(nullptr, &g_activePowerScheme, subgroup, setting, &value);
  if (result == ERROR_SUCCESS) return value;
  // A setting absent from the scheme yields the caller's default; for the USB, link-state and
  // graphics settings that default is the accepted value, so nothing is posted, while the
  // processor states default to 0 and do post.
  if (result == ERROR_FILE_NOT_FOUND) return defaultValue;
  throw std::runtime_error("unable to read your computer's power settings: " + format_win32_error(result));
}

void check_power_state() {
  if (!read_power_state()) return;

  // SystemStatusFlag 1 posts the battery saver caution, before any setting is read.
  if (g_powerStatus.SystemStatusFlag == 1) caution("kinect performance caution: battery saver should be disabled");

  try {
    RTL_OSVERSIONINFOW os = {};
    os.dwOSVersionInfoSize = sizeof(os);
    // The plan caution is checked only on a major version below 10 or without AoAc; any
    // personality other than 1 posts it.
    if (RtlGetVersion(&os) == STATUS_SUCCESS && (os.dwMajorVersion < 10 || !g_powerCapabilities.AoAc)) {
      if (read_power_setting(&kNoSubgroup, &kSchemePersonality, 0) != 1)
        caution("kinect performance caution: power plan should be a high performance plan");
    }
    // Each later read may throw; the first one that does skips every caution after it.
    if (read_power_setting(&kUsbSubgroup, &kUsbSelectiveSuspend, 0) == 1)
      caution("kinect performance caution: power setting (USB selective suspend) should be disabled");
    if (read_power_setting(&kPciExpressSubgroup, &kLinkStatePowerManagement, 0) != 0)
      caution("kinect performance caution: power setting (Link State Power Management) should be off");
    // The doubled percent sign prints one, as the text is used as a format.
    if (read_power_setting(&kProcessorSubgroup, &kMinimumProcessorState, 0) < 100)
      caution("kinect performance caution: power setting (Minimum processor state) should be 100%%");
    if (read_power_setting(&kProcessorSubgroup, &kMaximumProcessorState, 0) < 100)
      caution("kinect performance caution: power setting (Maximum processor state) should be 100%%");
    if (read_power_setting(&kIntelGraphicsSubgroup, &kIntelGraphicsPowerPlan, 2) != 2)
      caution(
          "kinect performance caution: power setting (Intel Graphics Power Plan) should be maximum performance");
    if (read_power_setting(&kNvidiaSubgroup1, &kNvidiaSetting1, 0) != 0 ||
        read_power_setting(&kNvidiaSubgroup2, &kNvidiaSetting2, 1) != 1)
      caution("kinect performance caution: NVIDIA power settings should be maximum performance");
  } catch (const std::exception&) {
    // A setting that cannot be read ends the cautions; those posted stay.
  }
}
