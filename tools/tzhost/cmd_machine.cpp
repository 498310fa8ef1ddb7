// `machine KEY VALUES...`: sets the simulated machine. Meant to come before
// `load`; a later change only affects the Windows calls made after it.
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "machine_keys.h"
#include "tzsim/machine.h"

namespace {

using tzhost::Word;
using Args = std::vector<Word>;

// Lists only the fixed keys. print_usage appends one line for each key registered through
// machine_keys.
const char* const kMachineUsage =
    "usage:\n"
    "  machine file NAME VERSION|absent|noversion|runtime   (VERSION a.b.c.d; NAME a runtime file name\n"
    "                                                 or a Windows path, / or \\\\ between folders)\n"
    "  machine cpu ssse3|avx2 0|1\n"
    "  machine power ac 0|1|255\n"
    "  machine power saver 0|1\n"
    "  machine power aoac 0|1\n"
    "  machine power fail accesscheck|capabilities|status|scheme CODE   (0 clears)\n"
    "  machine power setting NAME VALUE\n"
    "  machine power setting NAME ac VALUE dc VALUE\n"
    "  machine power setting NAME absent\n"
    "  machine power setting NAME error CODE\n"
    "      NAME: personality usbsuspend linkstate minprocessor maxprocessor\n"
    "            intelgraphics nvidia1 nvidia2\n"
    "  machine os MAJOR MINOR BUILD\n"
    "  machine os fail\n"
    "  machine module NAME 0|1\n"
    "  machine env NAME [VALUE]   (no VALUE removes the variable)\n";

void print_usage() {
  std::fprintf(stderr, "%s", kMachineUsage);
  for (const std::string& line : tzhost::machine_key_usages()) std::fprintf(stderr, "  machine %s\n", line.c_str());
}

// Reports the problem, prints the full usage and returns false, so every handler can reject input
// in one statement.
bool machine_usage(const char* problem) {
  std::fprintf(stderr, "tzhost: machine: %s\n", problem);
  print_usage();
  return false;
}

// Decimal, or hexadecimal with 0x; the whole word, within 32 bits.
bool parse_u32(const Word& w, uint32_t& out) {
  const std::string& t = w.text;
  // Signs are refused because strtoull would accept "-1" and wrap it to a huge value. An empty
  // word is refused before parsing.
  if (t.empty() || t[0] == '-' || t[0] == '+') return false;
  // "0x" on its own is not taken as hex. It is read as decimal, parsing stops at 'x', and the end
  // check fails.
  const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  char* end = nullptr;
  unsigned long long v = std::strtoull(t.c_str(), &end, hex ? 16 : 10);
  // A word that is out of range saturates strtoull at its maximum, so the 32-bit check also
  // catches overflow. For example, "0x1FFFFFFFF" fails and "0xFFFFFFFF" gives 4294967295.
  if (*end != '\0' || v > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Accepts only the exact words "0" and "1"; "00" or "true" fail.
bool parse_flag(const Word& w, bool& out) {
  if (w.text == "0" || w.text == "1") {
    out = w.text == "1";
    return true;
  }
  return false;
}

// Requires exactly four decimal parts separated by dots, each 0 to 65535. v is written only on
// success.
bool parse_version(const std::string& text, tzsim::FileVersion& v) {
  uint16_t parts[4];
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = text.find('.', pos);
    // The first three parts must end at a dot and the last must not, so both "1.2.3" and
    // "1.2.3.4.5" fail.
    if ((i < 3) != (end != std::string::npos)) return false;
    std::string part = text.substr(pos, i < 3 ? end - pos : std::string::npos);
    // Capping a part at five digits keeps strtoul far from overflow before the 0xFFFF check. For
    // example, "10.0.19041.1" gives {10, 0, 19041, 1}, while "70000" in any place fails.
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long n = std::strtoul(part.c_str(), nullptr, 10);
    if (n > 0xFFFF) return false;
    parts[i] = static_cast<uint16_t>(n);
    pos = end + 1;
  }
  v = {parts[0], parts[1], parts[2], parts[3]};
  return true;
}

// a holds "file", NAME and VERSION.
bool machine_file(const Args& a) {
  if (a.size() != 3) return machine_usage("file takes NAME and VERSION");
  std::string name = a[1].text;
  // Forward slashes become backslashes, so "C:/tools/x.dll" is taken as "C:\tools\x.dll".
  for (char& c : name)
    if (c == '/') c = '\\';
  // A name with no backslash or colon is a bare runtime file name and must be one that tzsim
  // knows. Any other name is passed on as a Windows path.
  if (name.find_first_of("\\:") == std::string::npos && tzsim::runtime_file_path(name).empty())
    return machine_usage("unknown runtime file (use Kinect20.dll, Kinect20.Face.dll, Kinect20.Face.x64.dll, "
                 "Kinect20.Face.x86.dll, mssps.dll, or a Windows path)");
  // The words "absent", "runtime" and "noversion" are tested first, so only other words reach
  // parse_version.
  const std::string& what = a[2].text;
  bool ok;
  if (what == "absent") {
    ok = tzsim::remove_file(name);
  } else if (what == "runtime") {
    ok = tzsim::install_face_runtime(name);
  } else if (what == "noversion") {
    ok = tzsim::write_unversioned_file(name);
  } else {
    tzsim::FileVersion v;
    if (!parse_version(what, v)) return machine_usage("VERSION must be a.b.c.d (each 0-65535), absent, noversion or runtime");
    ok = tzsim::write_versioned_file(name, v);
  }
  if (!ok) std::fprintf(stderr, "tzhost: machine: cannot change the file %s\n", name.c_str());
  return ok;
}

// Each call sets one feature, and the other feature keeps its value.
bool machine_cpu(const Args& a) {
  bool on;
  if (a.size() != 3 || (a[1].text != "ssse3" && a[1].text != "avx2") || !parse_flag(a[2], on))
    return machine_usage("cpu takes ssse3 0|1 or avx2 0|1");
  if (a[1].text == "ssse3")
    tzsim::set_cpu_ssse3(on);
  else
    tzsim::set_cpu_avx2(on);
  return true;
}

bool machine_power_setting(const Args& a) {
  // a: power setting NAME ...
  if (a.size() < 4) return machine_usage("power setting takes NAME and a value");
  const std::string& name = a[2].text;
  tzsim::SettingMode mode = tzsim::SettingMode::Value;
  uint32_t ac = 0, dc = 0, code = 0;
  // "absent" is tested before the one-value form, so it is never read as a number.
  if (a.size() == 4 && a[3].text == "absent") {
    mode = tzsim::SettingMode::Absent;
  } else if (a.size() == 5 && a[3].text == "error") {
    mode = tzsim::SettingMode::Error;
    if (!parse_u32(a[4], code)) return machine_usage("power setting error takes a code");
  } else if (a.size() == 4) {
    if (!parse_u32(a[3], ac)) return machine_usage("power setting value must be a number");
    // A single VALUE applies to both ac and dc: `power setting usbsuspend 1` sets both to 1.
    dc = ac;
  } else if (a.size() == 7 && a[3].text == "ac" && a[5].text == "dc") {
    if (!parse_u32(a[4], ac) || !parse_u32(a[6], dc)) return machine_usage("power setting values must be numbers");
  } else {
    return machine_usage("power setting takes VALUE, ac VALUE dc VALUE, absent or error CODE");
  }
  // NAME is checked only here, by tzsim, after all the values have parsed.
  if (!tzsim::set_power_setting(name, mode, ac, dc, code)) return machine_usage("unknown power setting name");
  return true;
}

// a[0] is "power" and a[1] is the key. Each branch checks its own word count.
bool machine_power(const Args& a) {
  if (a.size() < 2) return machine_usage("power needs a key");
  const std::string& key = a[1].text;
  bool on;
  if (key == "ac") {
    uint32_t status;
    // Only 0, 1 and 255 pass, so the narrowing to uint8_t keeps the value.
    if (a.size() != 3 || !parse_u32(a[2], status) || (status != 0 && status != 1 && status != 255))
      return machine_usage("power ac takes 0, 1 or 255");
    tzsim::set_ac_line_status(static_cast<uint8_t>(status));
  } else if (key == "saver") {
    if (a.size() != 3 || !parse_flag(a[2], on)) return machine_usage("power saver takes 0|1");
    tzsim::set_battery_saver(on);
  } else if (key == "aoac") {
    if (a.size() != 3 || !parse_flag(a[2], on)) return machine_usage("power aoac takes 0|1");
    tzsim::set_aoac(on);
  } else if (key == "fail") {
    uint32_t code;
    if (a.size() != 4 || !parse_u32(a[3], code)) return machine_usage("power fail takes CALL and CODE");
    // tzsim checks the CALL word and returns false for a name it does not know.
    if (!tzsim::set_power_call_failure(a[2].text, code))
      return machine_usage("power fail CALL is accesscheck, capabilities, status or scheme");
  } else if (key == "setting") {
    return machine_power_setting(a);
  } else {
    return machine_usage("unknown power key");
  }
  return true;
}

bool machine_os(const Args& a) {
  // `os fail` only sets the failure flag; the numeric form below does not touch that flag.
  if (a.size() == 2 && a[1].text == "fail") {
    tzsim::set_os_version_fails(true);
    return true;
  }
  uint32_t major, minor, build;
  if (a.size() != 4 || !parse_u32(a[1], major) || !parse_u32(a[2], minor) || !parse_u32(a[3], build))
    return machine_usage("os takes MAJOR MINOR BUILD, or fail");
  tzsim::set_os_version(major, minor, build);
  return true;
}

bool machine_module(const Args& a) {
  bool on;
  if (a.size() != 3 || !parse_flag(a[2], on)) return machine_usage("module takes NAME 0|1");
  tzsim::set_system_module_loaded(a[1].text, on);
  return true;
}

// Two words remove NAME and three words set it. A VALUE with spaces arrives here as one quoted
// word.
bool machine_env(const Args& a) {
  if (a.size() == 2) {
    tzsim::unset_environment(a[1].text);
    return true;
  }
  if (a.size() != 3) return machine_usage("env takes NAME and VALUE (quote a VALUE with spaces)");
  tzsim::set_environment(a[1].text, a[2].text);
  return true;
}

// The built-in keys are tested first, so a registered key with the same name is never reached.
bool machine(tzhost::Context& ctx, const Args& args) {
  if (args.empty()) return machine_usage("missing key");
  const std::string& key = args[0].text;
  if (key == "help") {
    print_usage();
    return true;
  }
  if (key == "file") return machine_file(args);
  if (key == "cpu") return machine_cpu(args);
  if (key == "power") return machine_power(args);
  if (key == "os") return machine_os(args);
  if (key == "module") return machine_module(args);
  if (key == "env") return machine_env(args);
  // Keys that other parts of the simulated machine register for themselves.
  if (const tzhost::MachineKeyFn* fn = tzhost::find_machine_key(key)) return (*fn)(Args(args.begin() + 1, args.end()));
  return machine_usage("unknown key");
}

TZHOST_COMMAND("machine", "machine KEY VALUES...      set the simulated machine (machine help for keys)", machine,
               false);

}  // namespace
