// Load-time entry and start-up checks: the process-wide values read by the
// rest of the external, and the routines other parts use again.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tz_max.h"
#include "tz_windows.h"
#include "win/delayimp.h"

constexpr DWORD kDllDirectoryChars = 2048;

extern WCHAR g_dllDirectory[kDllDirectoryChars];
extern bool g_disabled;
extern int32_t g_kinectDllVersion[4];
extern int32_t g_speechDllVersion[4];
extern int32_t g_faceDllVersion[4];
extern const int32_t g_buildVersion[4];
extern bool g_powerSettingsReadable;
extern SYSTEM_POWER_CAPABILITIES g_powerCapabilities;
extern SYSTEM_POWER_STATUS g_powerStatus;
extern GUID g_activePowerScheme;
extern t_systhread_mutex g_faceDllMutex;
extern t_common_symbols_table* g_commonSymbols;

// The file at `path` (environment variables allowed) has at least the given
// version: S_OK; lower: 0x80070666; missing or unreadable: E_FAIL. The file's
// words go to `version` when it is not null and the version could be read.
HRESULT check_dll_version(LPCWSTR path, uint32_t major, uint32_t minor, uint32_t build, uint32_t revision,
                          int32_t* version);

// Value index of a setting of the active power scheme, AC or DC by the power
// line; `defaultValue` when the setting does not exist. Throws
// std::runtime_error when it cannot be read.
DWORD read_power_setting(const GUID* subgroup, const GUID* setting, DWORD defaultValue);

// "error <code>" followed by "=<text>" when a message table knows the code.
std::string format_win32_error(DWORD code);

// Reads the power state and posts the performance cautions.
void check_power_state();

// The delay-load helper's failure hook: supplies the build's own file name of
// the face runtime.
void* WINAPI delay_load_failure_hook(unsigned dliNotify, DelayLoadInfo* pdli);

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

// Body of the exported `main`.
int tz_orvane_main();

// Called by the Max class registration just before it registers the class.
void create_face_dll_mutex();
