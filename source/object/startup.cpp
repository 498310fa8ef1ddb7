// What runs when the external is loaded: the module entry, the delay-load
// failure hook and the first half of `main`.
#include "object/startup.h"

#include <Eigen/Core>
#include <cstdlib>
#include <cstring>

#include "common/build_config.h"
#include "common/symbols.h"
#include "motd/motd.h"
#include "object/class_registration.h"
#include "object/cpu_features.h"

// Filled by DllMain with the external's folder ending in a backslash; stays empty when the name
// could not be read or did not fit.
WCHAR g_dllDirectory[kDllDirectoryChars] = {};
// Set by main when the runtime is too old or SSSE3 is missing; open_object then refuses every
// open.
bool g_disabled = false;
// Filled by check_dll_version even when the file is below the minimum; stays zero when the version
// could not be read.
int32_t g_kinectDllVersion[4] = {};
int32_t g_speechDllVersion[4] = {};
int32_t g_faceDllVersion[4] = {};
const int32_t g_buildVersion[4] = {1, 2, 20210521, TZ_BUILD_NUMBER};
t_systhread_mutex g_faceDllMutex = nullptr;
t_common_symbols_table* g_commonSymbols = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  // No thread attach or detach notifications are delivered, so only process attach reaches the
  // code below.
  DisableThreadLibraryCalls(module);
  WCHAR path[kDllDirectoryChars] = {};
  DWORD n = GetModuleFileNameW(module, path, kDllDirectoryChars);
  // A truncated name would give a wrong folder: keep the default search then.
  if (n == 0 || n >= kDllDirectoryChars) return TRUE;
  // Cutting after the last backslash keeps the folder, e.g. "C:\a\b.dll" becomes "C:\a\".
  std::memcpy(g_dllDirectory, path, sizeof(path));
  WCHAR* lastSlash = nullptr;
  for (WCHAR* p = g_dllDirectory; *p; ++p)
    if (*p == u'\\') lastSlash = p;
  if (lastSlash) lastSlash[1] = 0;
  return TRUE;
}

void* WINAPI delay_load_failure_hook(unsigned dliNotify, DelayLoadInfo* pdli) {
  // Only a failed library load of the face runtime is handled; returning null lets the failure go
  // on as usual.
  if (dliNotify != dliFailLoadLib || !pdli || !pdli->szDll) return nullptr;
  if (lstrcmpiA(pdli->szDll, "Kinect20.Face.dll") != 0) return nullptr;
  return LoadLibraryA(TZ_FACE_FALLBACK_DLL);
}

// The delay-load helper looks up this exact name to find the failure hook.
extern "C" const PfnDliHook __pfnDliFailureHook2 = delay_load_failure_hook;

HRESULT check_dll_version(LPCWSTR path, uint32_t major, uint32_t minor, uint32_t build, uint32_t revision,
                          int32_t* version) {
  if (!path) return E_FAIL;
  constexpr DWORD kExpandedChars = 2047;
  WCHAR expanded[kExpandedChars] = {};
  // The count returned includes the terminator, so a value equal to the buffer size still fits.
  DWORD needed = ExpandEnvironmentStringsW(path, expanded, kExpandedChars);
  if (needed == 0 || needed > kExpandedChars) return E_FAIL;  // a cut path names another file

  // Mapped without resolving references only to learn the full path the search found.
  HMODULE module = LoadLibraryExW(expanded, nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!module) return E_FAIL;
  WCHAR fileName[kDllDirectoryChars] = {};
  DWORD nameLength = GetModuleFileNameW(module, fileName, kDllDirectoryChars);
  BOOL freed = FreeLibrary(module);
  if (nameLength == 0 || nameLength >= kDllDirectoryChars || !freed) return E_FAIL;

  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(fileName, &ignored);
  if (size == 0) return E_FAIL;
  void* block = std::malloc(size);
  if (!block) return E_FAIL;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT infoLength = 0;
  if (!GetFileVersionInfoW(fileName, 0, size, block) ||
      !VerQueryValueW(block, u"\\", reinterpret_cast<LPVOID*>(&info), &infoLength) || !info ||
      infoLength < sizeof(VS_FIXEDFILEINFO)) {
    std::free(block);
    return E_FAIL;
  }
  const uint32_t words[4] = {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                             HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)};
  std::free(block);
  if (version)
    for (int i = 0; i < 4; ++i) version[i] = static_cast<int32_t>(words[i]);

  const uint32_t minimum[4] = {major, minor, build, revision};
  for (int i = 0; i < 4; ++i) {
    if (words[i] < minimum[i]) return HRESULT_FROM_WIN32(0x666);  // ERROR_OLD_WIN_VERSION
    if (words[i] > minimum[i]) return S_OK;
  }
  return S_OK;
}

void create_face_dll_mutex() { systhread_mutex_new(&g_faceDllMutex, SYSTHREAD_MUTEX_NORMAL); }

static void post_banner() {
  object_post(nullptr, "tz.orvane " TZ_VERSION_STRING "+%s " TZ_PLATFORM_WORD " " TZ_BUILD_YEAR, TZ_BUILD_ID);
  object_post(nullptr,
              "-Compiled with Eigen %d.%d.%d licensed under Mozilla Public License, v2.0. "
              "Its source and licence are at https://eigen.tuxfamily.org",
              EIGEN_WORLD_VERSION, EIGEN_MAJOR_VERSION, EIGEN_MINOR_VERSION);
}

int tz_orvane_main() {
  post_banner();
  post_motd_messages(nullptr);

  if (FAILED(check_dll_version(u"Kinect20.dll", 2, 0, 1410, 18000, g_kinectDllVersion))) {
    object_error(nullptr, "tz.orvane requires Kinect runtime Kinect20.dll 2.0.1410.18000 or greater");
    // Disabling does not stop main: the remaining checks still post their messages and the class
    // is still registered.
    g_disabled = true;
  }
  // Only read for the attribute; a missing speech runtime shows when speech starts.
  check_dll_version(u"%CommonProgramFiles%\\microsoft shared\\Speech\\Platform\\v11.0\\mssps.dll", 11, 0, 14405,
                    0, g_speechDllVersion);
  if (!g_cpuFeatures.hasSsse3()) {
    object_error(nullptr,
                 "tz.orvane needs a CPU that supports SSSE3 instructions from Intel (since 2006) or AMD (since "
                 "2011)");
    g_disabled = true;
  }
  check_power_state();

  g_commonSymbols = common_symbols_gettable();
  intern_cached_symbols();

  // A failed Jitter-side init skips class registration, yet main still returns 0.
  if (jit_tz_orvane_init() != 0) return 0;
  max_jit_tz_orvane_register_class();
  return 0;
}
