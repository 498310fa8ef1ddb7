/*
 * Implements the host every fuzz target shares. `start_host` opens one machine per process,
 * registers the classes, makes and frees a throwaway first box, and then records baseline counts.
 * `new_box` and `send` drive a box as a patch would, running the low-priority queue after each
 * call, and `random_atom` draws ints, floats and symbols from the fuzzer's bytes.
 * `free_box_and_check` frees a box and aborts when sensor state remains or host counts exceed the
 * baseline. `start_host` must come first, since the class and the baseline exist only after it.
 */
#include "fuzz_host.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/symbols.h"
#include "object/class_registration.h"
#include "object/max_jit_tz_orvane.h"
#include "object/startup.h"
#include "tz_host_control.h"
#include "tzsim/machine.h"
#include "tzsim/sensor.h"
#if __has_include("tzsim/speech.h")
#include "tzsim/speech.h"
#endif

namespace tzfuzz {

namespace {

// Counts after start-up's throwaway box. Checks compare with "greater than", so ending below the
// baseline passes.
struct Baseline {
  size_t objects = 0;
  size_t blocks = 0;
  size_t registered = 0;
};
Baseline g_baseline;

// Prints the leftover and every sensor ledger problem, then aborts, so the fuzzer records the
// input as a crash.
[[noreturn]] void fail(const char* what, long long value) {
  std::fprintf(stderr, "fuzz: a freed box left %s (%lld)\n", what, value);
  for (const std::string& p : tzsim::sensor::ledger_problems()) std::fprintf(stderr, "fuzz: ledger: %s\n", p.c_str());
  std::abort();
}

std::string random_symbol_text(FuzzedDataProvider& in) {
  // Cases 4 and 5 both give any bytes up to 300 long, so arbitrary text is drawn twice as often as
  // each other case.
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return "";
    case 1: return std::to_string(in.ConsumeIntegral<int32_t>());
    case 2: return std::string(in.ConsumeIntegralInRange<size_t>(0, 5000), 'a');
    case 3: return in.PickValueInArray({"nothing", "on", "off", "depth", "-1", "nan", "inf", "1e40", "@depthmap",
                                        "C:/x.grxml", "speech", "faces"});
    default: return in.ConsumeRandomLengthString(300);
  }
}

}  // namespace

void start_host() {
  // Later calls return at once, so every target can call this at the top of each input.
  static bool started = false;
  if (started) return;
  started = true;
  char pattern[] = "/tmp/tzfuzz-machine-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir || !tzsim::machine_open(dir)) {
    std::fprintf(stderr, "fuzz: cannot open a machine\n");
    std::abort();
  }
  tzsim::sensor::reset();
  tzhost_api::set_console_sink([](tzhost_api::ConsoleKind, const std::string&) {});
  tzhost_api::set_outlet_sink([](t_object*, long, t_symbol*, long, const t_atom*) {});
  g_commonSymbols = common_symbols_gettable();
  intern_cached_symbols();
  if (jit_tz_orvane_init() != 0) std::abort();
  max_jit_tz_orvane_register_class();
  if (!max_jit_tz_orvane_class) std::abort();
  // The host makes some objects of its own with the first box (the top
  // patcher): count from after one.
  if (t_object* first = tzhost_api::box_new("tz.orvane", 0, nullptr)) tzhost_api::box_free(first);
  // The queue runs before the baseline is taken, so deferred objects of the first box are counted
  // in it.
  tzhost_api::run_low_priority_queue();
  g_baseline = {tzhost_api::live_object_count(), tzhost_api::live_host_block_count(),
                tzhost_api::registered_object_count()};
}

std::string install_scripted_speech() {
#if __has_include("tzsim/speech.h")
  std::vector<tzsim::speech::InstalledRecognizer> recognizers = tzsim::speech::default_recognizers();
  for (auto& r : recognizers) r.real_engine = false;
  tzsim::speech::set_recognizers(recognizers);
#endif
  const std::string folder = tzsim::machine_root() + "/grammars";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/colours.grxml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"colour\" "
         "xmlns=\"http://www.w3.org/2001/06/grammar\">\n"
         "  <rule id=\"colour\" scope=\"public\"><one-of><item><tag>RED</tag>red</item>"
         "<item><tag>BLUE</tag>blue</item></one-of></rule>\n"
         "</grammar>\n";
  tzhost_api::add_search_path("C:\\grammars");
  return "C:\\grammars";
}

t_atom random_atom(FuzzedDataProvider& in) {
  t_atom a;
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      // The list is built before the pick, so the fresh int32 is consumed from the input even when
      // another value is chosen.
      atom_setlong(&a, in.PickValueInArray<t_atom_long>({0, 1, -1, 2, 3, 4, 255, 256, 65535, 1 << 30,
                                                         std::numeric_limits<t_atom_long>::max(),
                                                         std::numeric_limits<t_atom_long>::min(),
                                                         static_cast<t_atom_long>(in.ConsumeIntegral<int32_t>())}));
      break;
    case 1: {
      const double special[] = {0.0, -0.0, 0.5, -1.0, 1e30, -1e30, 1e-40, std::nan(""),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::max(), 2147483648.0, -2147483649.0};
      // Half the floats come from the edge values: signed zeros, a subnormal, NaN, infinities and
      // values just outside int32's range.
      double v = in.ConsumeBool() ? in.PickValueInArray(special) : in.ConsumeFloatingPoint<double>();
      atom_setfloat(&a, v);
      break;
    }
    default:
      atom_setsym(&a, gensym(random_symbol_text(in).c_str()));
      break;
  }
  return a;
}

std::vector<t_atom> random_atoms(FuzzedDataProvider& in, size_t max_count) {
  // The count is drawn first, then each atom consumes its own bytes, so a count of zero uses no
  // more input.
  std::vector<t_atom> atoms(in.ConsumeIntegralInRange<size_t>(0, max_count));
  for (t_atom& a : atoms) a = random_atom(in);
  return atoms;
}

t_object* new_box(std::vector<t_atom> args) {
  t_object* box = tzhost_api::box_new("tz.orvane", static_cast<long>(args.size()), args.empty() ? nullptr : args.data());
  tzhost_api::run_low_priority_queue();
  return box;
}

void send(t_object* box, const std::string& selector, std::vector<t_atom> args) {
  tzhost_api::box_message(box, gensym(selector.c_str()), static_cast<long>(args.size()),
                          args.empty() ? nullptr : args.data());
  tzhost_api::run_low_priority_queue();
}

// A failed creation still goes through `free_box_and_check`, so anything a failed creation left
// behind also aborts.
t_object* open_speech_box(const std::string& grammar_file) {
  t_object* box = new_box({});
  if (!box) {
    free_box_and_check(nullptr);
    return nullptr;
  }
  t_atom on, name;
  atom_setlong(&on, 1);
  atom_setsym(&name, gensym(grammar_file.c_str()));
  // Speech is turned on before the grammar file is named, then the box is opened.
  send(box, "speech", {on});
  send(box, "grammarfile", {name});
  send(box, "open", {});
  return box;
}

// A null box is allowed, and the checks still run. The global sensor holder must be gone, and
// there must be no references, no ledger problems and no unjoined host threads; objects, blocks
// and registrations may not exceed the baseline.
void free_box_and_check(t_object* box) {
  if (box) tzhost_api::box_free(box);
  tzhost_api::run_low_priority_queue();
  if (g_sensorCollection) fail("the sensor holder", 1);
  if (long long n = tzsim::sensor::outstanding_references()) fail("sensor references", n);
  if (!tzsim::sensor::ledger_problems().empty()) fail("ledger problems", 1);
  if (size_t n = tzhost_api::unjoined_host_thread_count()) fail("host threads", static_cast<long long>(n));
  if (tzhost_api::live_object_count() > g_baseline.objects)
    fail("host objects", static_cast<long long>(tzhost_api::live_object_count() - g_baseline.objects));
  if (tzhost_api::live_host_block_count() > g_baseline.blocks)
    fail("host memory blocks", static_cast<long long>(tzhost_api::live_host_block_count() - g_baseline.blocks));
  if (tzhost_api::registered_object_count() > g_baseline.registered)
    fail("registered objects", static_cast<long long>(tzhost_api::registered_object_count() - g_baseline.registered));
}

}  // namespace tzfuzz
