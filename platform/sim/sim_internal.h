// Internals shared by the simulated machine (platform/sim) and the Windows
// subset over it (platform/windows). Not part of any public surface.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "tzsim/machine.h"

namespace tzsim::detail {

// --- Text ----------------------------------------------------------------------
// Windows wide text is UTF-16; the machine's folders and environment keep
// UTF-8. Invalid UTF-8 bytes are taken as Latin-1, so nothing is dropped.
std::u16string to_utf16(const std::string& utf8);
std::string to_utf8(const char16_t* text);  // null gives ""
std::string to_utf8(const std::u16string& text);
size_t wide_length(const char16_t* text);

// ASCII case folding, which is what Windows file and environment names
// differ by in practice.
char fold(char c);
char16_t fold(char16_t c);
bool iequals(const std::string& a, const std::string& b);
std::string fold_string(const std::string& s);

// Last path component of a Windows path ("C:\a\b.dll" gives "b.dll").
std::string windows_base_name(const std::string& windows_path);

// --- Machine state ----------------------------------------------------------------
struct PowerSettingState {
  SettingMode mode = SettingMode::Absent;
  uint32_t ac = 0, dc = 0, error = 0;
};

struct MachineState {
  uint8_t ac_line_status = 1;
  bool battery_saver = false;
  bool aoac = false;
  uint32_t os_major = 10, os_minor = 0, os_build = 19045;
  bool os_version_fails = false;
  uint32_t fail_access_check = 0, fail_capabilities = 0, fail_status = 0, fail_scheme = 0;
  std::map<std::string, PowerSettingState> settings;  // by setting name
  int ssse3_override = -1;                             // -1: real CPUID
  int avx2_override = -1;                              // -1: real CPUID
};

// Guards MachineState and the environment.
std::mutex& state_mutex();
MachineState& state();  // call with state_mutex held
void reset_state();

// Environment variables; names compare case-insensitively.
void reset_environment();
bool lookup_environment(const std::string& name, std::string& value);

// Loader: drops the modules loaded by calls (registered module entries stay,
// they belong to the process) and the DLL folder.
void reset_loader();
// Finds a file the way LoadLibrary does for a name without a path: the DLL
// folder, the host program's folder, then System32. With a path the name is
// taken as it is. Returns the Unix path of the regular file found, or "".
std::string search_dll_file(const std::string& windows_name);

// --- Version resources ---------------------------------------------------------------
// The 52-byte fixed-file-info block of a version (little-endian words).
std::string fixed_file_info_bytes(const FileVersion& v);

}  // namespace tzsim::detail
