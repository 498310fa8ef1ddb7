// The simulated sensor runtime from a script: `fault` makes its calls fail
// or answer null, `sensor` changes the device, `ledger` reports the
// references still held.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "matrix_save.h"
#include "tz_host_control.h"
#include "tzsim/sensor.h"
#include "word_values.h"

namespace {

using tzhost::parse_hresult;
using tzhost::parse_count;
using tzhost::Word;

// Usage text printed for every malformed `fault` line; the host-call and sensor-call forms share
// it.
const char kFaultUsage[] =
    "fault CALL HRESULT|null [COUNT] [slot N] [skip N] | fault CALL off | fault off | fault list";
const char kSensorUsage[] =
    "sensor plug | unplug | mappingchanged | reset | show | calls CALL | capabilities N | tablesize N\n"
    "       | intrinsics FX FY CX CY K2 K4 K6 | geometry KIND WIDTH HEIGHT BYTES | save KIND FILE.npy";
const char kLedgerUsage[] = "ledger [list]";

// Prints the usage and returns false, so a handler can stop the script with failure in a single
// `return sensor_usage(...)`.
bool sensor_usage(const char* text) {
  std::fprintf(stderr, "tzhost: usage: %s\n", text);
  return false;
}

// Accepts only Int words from 0 to UINT32_MAX; floats, symbols and negative numbers fail and leave
// v unchanged.
bool parse_unsigned(const Word& w, uint32_t& v) {
  if (w.kind != Word::Int || w.i < 0 || w.i > int64_t(UINT32_MAX)) return false;
  v = static_cast<uint32_t>(w.i);
  return true;
}

bool is_number(const Word& w) { return w.kind == Word::Int || w.kind == Word::Float; }

// A host call's fault: VALUE is a number or a four-letter error code
// ("INVO"), answered instead; "null" answers 0.
bool host_fault(const std::vector<Word>& args) {
  // Reached only from fault() with at least two words and a name that is_host_fault_name accepts,
  // so args[0] and args[1] exist.
  const std::string& call = args[0].text;
  const Word& what = args[1];
  // "off" clears only this call's fault, and only when nothing follows it; any extra word makes
  // the command fail.
  if (what.text == "off") return args.size() == 2 && tzhost_api::clear_host_fault(call);
  intptr_t value = 0;
  // An Int word is used as given, so a four-digit number stays a number; only non-numeric
  // four-character words are packed as codes.
  if (what.kind == Word::Int) {
    value = static_cast<intptr_t>(what.i);
  } else if (what.text == "null") {
    value = 0;
  } else if (what.text.size() == 4) {
    // Packs the four characters big-endian, one byte each, so the first character ends up in the
    // highest of the four bytes.
    for (char c : what.text) value = (value << 8) | static_cast<unsigned char>(c);
  } else {
    // Any other word must parse as an HRESULT, whose signed 32-bit value is widened to intptr_t.
    int32_t hr = 0;
    if (!parse_hresult(what, hr)) return sensor_usage(kFaultUsage);
    value = hr;
  }
  // A count of -1 means no limit: the fault lasts until it is cleared. Host faults take no `slot`.
  int count = -1, skip = 0;
  bool have_count = false;
  for (size_t i = 2; i < args.size(); ++i) {
    // The first Int word is the count; a second bare Int falls to the else branch and fails.
    if (args[i].kind == Word::Int && !have_count) {
      if (!parse_count(args[i], count)) return sensor_usage(kFaultUsage);
      have_count = true;
    } else if (args[i].text == "skip" && i + 1 < args.size() && args[i + 1].kind == Word::Int &&
               args[i + 1].i >= 0 && args[i + 1].i <= INT32_MAX) {
      skip = static_cast<int>(args[++i].i);
    } else {
      return sensor_usage(kFaultUsage);
    }
  }
  // skip was checked to lie in 0..INT32_MAX, so the unsigned cast keeps its value.
  return tzhost_api::set_host_fault(call, value, count, static_cast<unsigned>(skip));
}

bool fault(tzhost::Context&, const std::vector<Word>& args) {
  // `fault off` clears both kinds at once: sensor runtime faults and host call faults.
  if (args.size() == 1 && args[0].text == "off") {
    tzsim::sensor::clear_faults();
    tzhost_api::clear_host_faults();
    return true;
  }
  if (args.size() == 1 && args[0].text == "list") {
    // Sensor calls print first, then host calls, with the same prefix, so one list covers both
    // names a fault can take.
    for (const std::string& name : tzsim::sensor::call_names()) std::printf("fault: %s\n", name.c_str());
    for (const std::string& name : tzhost_api::host_fault_names()) std::printf("fault: %s\n", name.c_str());
    return true;
  }
  // Host fault names are tried before sensor call names, so a name known to both is always taken
  // as a host fault.
  if (args.size() >= 2 && tzhost_api::is_host_fault_name(args[0].text)) return host_fault(args);
  if (args.size() < 2) return sensor_usage(kFaultUsage);
  const std::string& call = args[0].text;
  if (!tzsim::sensor::is_call_name(call)) {
    std::fprintf(stderr, "tzhost: fault: unknown call '%s' (`fault list` names them)\n", call.c_str());
    return false;
  }
  const Word& what = args[1];
  // A quoted "off" is not the keyword; like a quoted "null", it goes on to parse_hresult.
  if (what.text == "off" && !what.quoted) {
    if (args.size() != 2) return sensor_usage(kFaultUsage);
    return tzsim::sensor::clear_fault(call);
  }
  // Then, in any order: a count, `slot N` (the body of slot N only) and
  // `skip N` (the first N matching calls go through).
  int count = -1, target = -1, skip = 0;
  // Each flag lets its option appear only once; a repeated `slot` or `skip` reaches the else
  // branch and fails.
  bool have_count = false, have_target = false, have_skip = false;
  for (size_t i = 2; i < args.size(); ++i) {
    const Word& w = args[i];
    if (w.kind == Word::Int && !have_count) {
      if (!parse_count(w, count)) return sensor_usage(kFaultUsage);
      have_count = true;
    } else if (w.text == "slot" && !have_target && i + 1 < args.size()) {
      const Word& n = args[++i];
      // Slot numbers outside 0 to 5 are refused; target stays -1 (no slot limit) when `slot` is
      // not given.
      if (n.kind != Word::Int || n.i < 0 || n.i > 5) return sensor_usage(kFaultUsage);
      target = static_cast<int>(n.i);
      have_target = true;
    } else if (w.text == "skip" && !have_skip && i + 1 < args.size()) {
      const Word& n = args[++i];
      if (n.kind != Word::Int || n.i < 0 || n.i > INT32_MAX) return sensor_usage(kFaultUsage);
      skip = static_cast<int>(n.i);
      have_skip = true;
    } else {
      return sensor_usage(kFaultUsage);
    }
  }
  // Null faults take the same count, slot and skip as error faults.
  if (what.text == "null" && !what.quoted)
    return tzsim::sensor::set_null(call, count, target, static_cast<unsigned>(skip));
  int32_t hr = 0;
  if (!parse_hresult(what, hr)) return sensor_usage(kFaultUsage);
  return tzsim::sensor::set_fault(call, hr, count, target, static_cast<unsigned>(skip));
}

// Prints four lines, one value each, in a fixed order that scripts can compare.
bool sensor_show() {
  std::printf("sensor: plugged %d\n", tzsim::sensor::plugged() ? 1 : 0);
  std::printf("sensor: open %d\n", tzsim::sensor::sensor_open() ? 1 : 0);
  int64_t mask = tzsim::sensor::last_reader_mask();
  // A negative mask is printed as "none" instead of a number.
  if (mask < 0) std::printf("sensor: readermask none\n");
  else std::printf("sensor: readermask %lld\n", static_cast<long long>(mask));
  std::printf("sensor: subscriptions %zu\n", tzsim::sensor::open_subscriptions());
  return true;
}

bool sensor(tzhost::Context&, const std::vector<Word>& args) {
  if (args.empty()) return sensor_usage(kSensorUsage);
  const std::string& verb = args[0].text;
  // n counts the words after the verb; no-argument verbs are handled first, so `show extra` falls
  // through to the usage.
  size_t n = args.size() - 1;
  if (n == 0) {
    if (verb == "plug") tzsim::sensor::set_plugged(true);
    else if (verb == "unplug") tzsim::sensor::set_plugged(false);
    else if (verb == "mappingchanged") tzsim::sensor::signal_mapping_changed();
    else if (verb == "reset") tzsim::sensor::reset();
    else if (verb == "show") return sensor_show();
    else return sensor_usage(kSensorUsage);
    return true;
  }
  // KIND and FILE go on as text; save_sensor_frame checks them and reports its own errors.
  if (verb == "save" && n == 2) return tzhost::save_sensor_frame(args[1].text, args[2].text);
  if (verb == "calls" && n == 1) {
    if (!tzsim::sensor::is_call_name(args[1].text)) {
      std::fprintf(stderr, "tzhost: sensor calls: unknown call '%s'\n", args[1].text.c_str());
      return false;
    }
    std::printf("sensor: calls %s %u\n", args[1].text.c_str(), tzsim::sensor::call_count(args[1].text));
    return true;
  }
  // Both verbs take one unsigned 32-bit value; the same parse serves both, then the verb picks the
  // setter.
  if ((verb == "capabilities" || verb == "tablesize") && n == 1) {
    uint32_t v = 0;
    if (!parse_unsigned(args[1], v)) return sensor_usage(kSensorUsage);
    if (verb == "capabilities") tzsim::sensor::set_capabilities(v);
    else tzsim::sensor::set_camera_table_entries(v);
    return true;
  }
  if (verb == "intrinsics" && n == 7) {
    float v[7];
    for (int i = 0; i < 7; ++i) {
      // A non-number anywhere among the seven refuses the whole command before the intrinsics
      // change.
      if (!is_number(args[i + 1])) return sensor_usage(kSensorUsage);
      v[i] = static_cast<float>(args[i + 1].f);
    }
    // The values are narrowed from double to float and passed by position in the order they were
    // written.
    tzsim::sensor::set_depth_intrinsics(CameraIntrinsics{v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
    return true;
  }
  if (verb == "geometry" && n == 4) {
    tzsim::sensor::FrameKind kind;
    uint32_t width = 0, height = 0, bytes = 0;
    // Width and height are stored as int, so they are capped at INT32_MAX: 3000000000 passes
    // parse_unsigned but is refused here.
    if (!tzsim::sensor::frame_kind_from_name(args[1].text, kind) || !parse_unsigned(args[2], width) ||
        !parse_unsigned(args[3], height) || !parse_unsigned(args[4], bytes) || width > INT32_MAX ||
        height > INT32_MAX)
      return sensor_usage(kSensorUsage);
    // Starts from the kind's current geometry, so fields not set here keep their values.
    tzsim::sensor::FrameGeometry g = tzsim::sensor::frame_geometry(kind);
    g.width = static_cast<int>(width);
    g.height = static_cast<int>(height);
    g.bytes_per_pixel = bytes;
    tzsim::sensor::set_frame_geometry(kind, g);
    return true;
  }
  return sensor_usage(kSensorUsage);
}

bool ledger(tzhost::Context&, const std::vector<Word>& args) {
  // Only no words at all or exactly `list` are accepted.
  bool list = args.size() == 1 && args[0].text == "list";
  if (!args.empty() && !list) return sensor_usage(kLedgerUsage);
  // The outstanding count and the problems always print; the per-object lines only with `list`.
  std::printf("ledger: %lld outstanding\n", static_cast<long long>(tzsim::sensor::outstanding_references()));
  if (list) {
    for (const auto& o : tzsim::sensor::ledger_live())
      std::printf("ledger: %s#%llu refs %u\n", o.interface_name.c_str(), static_cast<unsigned long long>(o.id),
                  o.references);
  }
  for (const std::string& p : tzsim::sensor::ledger_problems()) std::printf("ledger: problem: %s\n", p.c_str());
  return true;
}

// needs_load is false for all three commands here, so they run without loading the external first.
TZHOST_COMMAND("fault",
               "fault CALL HRESULT|null [COUNT] [slot N] [skip N]  make a sensor runtime call fail (or answer null) "
               "for COUNT calls or until `fault CALL off`, only on the body of slot N, after N calls that go "
               "through; `fault off` clears all, `fault list` names the calls",
               fault, false);
TZHOST_COMMAND("sensor",
               "sensor plug|unplug|mappingchanged|reset|show|calls CALL|capabilities N|tablesize N|"
               "intrinsics FX FY CX CY K2 K4 K6|geometry KIND W H BYTES|save KIND FILE.npy  change or show the simulated "
               "sensor, or write its last raw frame of a kind",
               sensor, false);
TZHOST_COMMAND("ledger", "ledger [list]             print the sensor runtime references still held", ledger, false);

}  // namespace
