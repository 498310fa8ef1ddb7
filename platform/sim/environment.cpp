// The machine's environment variables: those of a user "patcher" on 64-bit
// Windows. A 32-bit build is a 32-bit process there, so it sees the
// (x86) program folders as its own, as WOW64 shows them.
#include <unistd.h>  // environ

#include <cstring>

#include "sim_internal.h"

namespace tzsim {

namespace detail {

namespace {

struct Variable {
  std::string name;  // as first set, for display
  std::string value;
};

// Keyed by the folded name: Windows environment names ignore case.
std::map<std::string, Variable>& variables() {
  static auto* v = new std::map<std::string, Variable>;
  return *v;
}

void put(const std::string& name, const std::string& value) { variables()[fold_string(name)] = {name, value}; }

void fill_defaults() {
  constexpr bool k64 = sizeof(void*) == 8;
  variables().clear();
  // Seeded from the process running the machine, so settings given to a
  // program (a server address, a key) reach the Windows calls; the
  // machine's own variables below win over the process's.
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (!equals || equals == *entry) continue;
    put(std::string(*entry, static_cast<size_t>(equals - *entry)), std::string(equals + 1));
  }
  put("ALLUSERSPROFILE", "C:\\ProgramData");
  put("APPDATA", "C:\\Users\\patcher\\AppData\\Roaming");
  put("CommonProgramFiles", k64 ? "C:\\Program Files\\Common Files" : "C:\\Program Files (x86)\\Common Files");
  put("CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files");
  put("CommonProgramW6432", "C:\\Program Files\\Common Files");
  put("COMPUTERNAME", "PATCHER-PC");
  put("ComSpec", "C:\\Windows\\system32\\cmd.exe");
  put("HOMEDRIVE", "C:");
  put("HOMEPATH", "\\Users\\patcher");
  put("LOCALAPPDATA", "C:\\Users\\patcher\\AppData\\Local");
  put("NUMBER_OF_PROCESSORS", "8");
  put("OS", "Windows_NT");
  put("Path", "C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem");
  put("PATHEXT", ".COM;.EXE;.BAT;.CMD");
  put("PROCESSOR_ARCHITECTURE", k64 ? "AMD64" : "x86");
  if (!k64) put("PROCESSOR_ARCHITEW6432", "AMD64");
  put("ProgramData", "C:\\ProgramData");
  put("ProgramFiles", k64 ? "C:\\Program Files" : "C:\\Program Files (x86)");
  put("ProgramFiles(x86)", "C:\\Program Files (x86)");
  put("ProgramW6432", "C:\\Program Files");
  put("PUBLIC", "C:\\Users\\Public");
  put("SystemDrive", "C:");
  put("SystemRoot", "C:\\Windows");
  put("TEMP", "C:\\Users\\patcher\\AppData\\Local\\Temp");
  put("TMP", "C:\\Users\\patcher\\AppData\\Local\\Temp");
  put("USERDOMAIN", "PATCHER-PC");
  put("USERNAME", "patcher");
  put("USERPROFILE", "C:\\Users\\patcher");
  put("windir", "C:\\Windows");
}

std::map<std::string, Variable>& environment() {
  static bool filled = false;
  if (!filled) {
    filled = true;
    fill_defaults();
  }
  return variables();
}

}  // namespace

void reset_environment() {
  std::lock_guard<std::mutex> lock(state_mutex());
  environment();
  fill_defaults();
}

bool lookup_environment(const std::string& name, std::string& value) {
  std::lock_guard<std::mutex> lock(state_mutex());
  auto it = environment().find(fold_string(name));
  if (it == environment().end()) return false;
  value = it->second.value;
  return true;
}

}  // namespace detail

void set_environment(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(detail::state_mutex());
  detail::environment();
  detail::put(name, value);
}

void unset_environment(const std::string& name) {
  std::lock_guard<std::mutex> lock(detail::state_mutex());
  detail::environment().erase(detail::fold_string(name));
}

std::string get_environment(const std::string& name) {
  std::string value;
  detail::lookup_environment(name, value);
  return value;
}

}  // namespace tzsim
