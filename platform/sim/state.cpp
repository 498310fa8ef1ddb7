// The machine's power, processor and operating-system state, and the calls
// that set it.
#include "sim_internal.h"

namespace tzsim {

namespace detail {

namespace {

// A healthy machine: high-performance plan, processor at 100 %, USB selective
// suspend and PCI Express link power management off, and no Intel or NVIDIA
// graphics settings at all.
MachineState default_state() {
  // Each Value setting gets the same number for AC and DC, with error 0; the three graphics
  // settings are present as keys but Absent, because set_power_setting can only change names
  // already in this map.
  MachineState s;
  auto set = [&s](const char* name, uint32_t v) { s.settings[name] = {SettingMode::Value, v, v, 0}; };
  set("personality", 1);
  set("usbsuspend", 0);
  set("linkstate", 0);
  set("minprocessor", 100);
  set("maxprocessor", 100);
  s.settings["intelgraphics"] = {SettingMode::Absent, 0, 0, 0};
  s.settings["nvidia1"] = {SettingMode::Absent, 0, 0, 0};
  s.settings["nvidia2"] = {SettingMode::Absent, 0, 0, 0};
  return s;
}

}  // namespace

// Allocated once and never deleted, so the mutex and the state are still there for a call made
// while static objects are being destroyed.
std::mutex& state_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

MachineState& state() {
  static MachineState* s = new MachineState(default_state());
  return *s;
}

// Replaces everything at once: CPU overrides, power-call failures, OS version and every power
// setting return to default_state.
void reset_state() {
  std::lock_guard<std::mutex> lock(state_mutex());
  state() = default_state();
}

}  // namespace detail

using detail::state;
using detail::state_mutex;

// 1 or 0 stands in for the CPUID answer; clear_cpu_overrides puts both back to -1.
void set_cpu_ssse3(bool present) {
  std::lock_guard<std::mutex> lock(state_mutex());
  state().ssse3_override = present ? 1 : 0;
}

void set_cpu_avx2(bool present) {
  std::lock_guard<std::mutex> lock(state_mutex());
  state().avx2_override = present ? 1 : 0;
}

void clear_cpu_overrides() {
  std::lock_guard<std::mutex> lock(state_mutex());
  state().ssse3_override = -1;
  state().avx2_override = -1;
}

void set_ac_line_status(uint8_t status) {
  std::lock_guard<std::mutex> lock(state_mutex());
  state().ac_line_status = status;
}

void set_battery_saver(bool on) {
  std::lock_guard<std::mutex> lock(state_mutex());
  state().battery_saver = on;
}

void set_aoac(bool on) {
  std::lock_guard<std::mutex> lock(state_mutex());
  state().aoac = on;
}

// Also clears os_version_fails, so a version set after a failure was requested is reported again.
void set_os_version(uint32_t major, uint32_t minor, uint32_t build) {
  std::lock_guard<std::mutex> lock(state_mutex());
  state().os_major = major;
  state().os_minor = minor;
  state().os_build = build;
  state().os_version_fails = false;
}

void set_os_version_fails(bool fails) {
  std::lock_guard<std::mutex> lock(state_mutex());
  state().os_version_fails = fails;
}

// Only these four names are accepted; any other returns false and changes nothing.
bool set_power_call_failure(const std::string& call, uint32_t code) {
  std::lock_guard<std::mutex> lock(state_mutex());
  detail::MachineState& s = state();
  if (call == "accesscheck") s.fail_access_check = code;
  else if (call == "capabilities") s.fail_capabilities = code;
  else if (call == "status") s.fail_status = code;
  else if (call == "scheme") s.fail_scheme = code;
  else return false;
  return true;
}

// An unknown name returns false and adds no entry, so the map only ever holds the eight names
// default_state made.
bool set_power_setting(const std::string& name, SettingMode mode, uint32_t ac_value, uint32_t dc_value,
                       uint32_t error_code) {
  std::lock_guard<std::mutex> lock(state_mutex());
  auto it = state().settings.find(name);
  if (it == state().settings.end()) return false;
  it->second = {mode, ac_value, dc_value, error_code};
  return true;
}

}  // namespace tzsim
