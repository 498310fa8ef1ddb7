// Long runs of the external in-process, over the simulated host, machine and
// sensor:
//   soak cycles [N]    N open/close cycles (default 10000) of one box with
//                      every output, faces, sound and speech on (the
//                      scripted engine), a bang in each, the box made afresh
//                      every 1000 cycles; then N/100 more with the decoding
//                      engine
//   soak hour [MIN]    MIN minutes (default 60) of bangs at 30 per second of
//                      machine time on a box with every output on
// Prints memory (resident), threads, open descriptors, event handles, host
// threads, objects and blocks, and sensor and face references, at the start
// (after a short warm-up) and at the end; exits 1 when anything is left over
// after the last free.
#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/symbols.h"
#include "object/class_registration.h"
#include "object/max_jit_tz_orvane.h"
#include "object/startup.h"
#include "tz_host_control.h"
#include "tzsim/events.h"
#include "tzsim/face.h"
#include "tzsim/machine.h"
#include "tzsim/sensor.h"
#include "tzsim/speech.h"
#if __has_include("tzsim/clock.h")
#include "tzsim/clock.h"
// Machine time moves on only when the clock header is present; without it `advance_frame` does
// nothing and every bang sees the same moment.
#define TZ_SOAK_MACHINE_TIME 1
#endif

namespace {

// One snapshot of the process and host counters, taken at the start and the end of a run so the
// two can be compared.
struct Figures {
  long rss_kib = 0;
  long threads = 0;
  long descriptors = 0;
  size_t events = 0, host_threads = 0, objects = 0, blocks = 0;
  long long sensor_refs = 0, face_refs = 0;
};

// Returns the number after the first line of /proc/self/status that starts with `key`; strtol
// skips the spaces, so "VmRSS:    51200 kB" gives 51200. Returns -1 when no line matches or the
// file cannot be read.
long status_value(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  return -1;
}

// Counts the open descriptors by listing /proc/self/fd, skipping "." and "..".
long descriptor_count() {
  long count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++count;
    closedir(d);
  }
  // opendir holds a descriptor of its own while listing, so it is taken off the count.
  return count - 1;  // the directory itself
}

// `rss_kib` and `threads` are -1 when their status lines are missing.
Figures measure() {
  Figures f;
  f.rss_kib = status_value("VmRSS:");
  f.threads = status_value("Threads:");
  f.descriptors = descriptor_count();
  f.events = tzsim::open_event_handles();
  f.host_threads = tzhost_api::unjoined_host_thread_count();
  f.objects = tzhost_api::live_object_count();
  f.blocks = tzhost_api::live_host_block_count();
  f.sensor_refs = tzsim::sensor::outstanding_references();
  f.face_refs = tzsim::face::outstanding_references();
  return f;
}

void print(const char* when, const Figures& f) {
  std::printf("soak: %-5s memory %ld KiB, threads %ld, descriptors %ld, event handles %zu, host threads %zu, "
              "host objects %zu, host blocks %zu, sensor references %lld, face references %lld\n",
              when, f.rss_kib, f.threads, f.descriptors, f.events, f.host_threads, f.objects, f.blocks,
              f.sensor_refs, f.face_refs);
  std::fflush(stdout);
}

// The latest "open"/"close" answers from the box's outlets, newest last, capped at 16 by the
// outlet sink in main.
std::vector<std::string> g_answers;

// Running the low-priority queue after each message lets deferred work finish, so `g_answers`
// already holds this message's answer when `send` returns.
void send(t_object* box, const char* selector, std::vector<t_atom> args = {}) {
  tzhost_api::box_message(box, gensym(selector), static_cast<long>(args.size()), args.empty() ? nullptr : args.data());
  tzhost_api::run_low_priority_queue();
}

t_atom number(long v) {
  t_atom a;
  atom_setlong(&a, v);
  return a;
}

// Turns on every matrix and skeleton output. With `workers` it also turns on faces and sound info,
// and with `speech` it names the grammar file before turning speech on. Returns null when the box
// cannot be made.
t_object* new_box(bool workers, bool speech) {
  t_object* box = tzhost_api::box_new("tz.orvane", 0, nullptr);
  if (!box) return nullptr;
  for (const char* output : {"depthmap", "colormap", "irmap", "playermap", "pointcloud"}) send(box, output, {number(1)});
  for (const char* output : {"skeleton", "skelcolor", "skeldepth", "bodyprop", "flooronbang", "imageuntwist", "gravrot"})
    send(box, output, {number(1)});
  send(box, "align", {number(1)});
  if (workers) {
    send(box, "faces", {number(1)});
    send(box, "soundinfooutput", {number(2)});
    if (speech) {
      t_atom grammar;
      atom_setsym(&grammar, gensym("colours.grxml"));
      send(box, "grammarfile", {grammar});
      send(box, "speech", {number(1)});
    }
  }
  return box;
}

// Only the newest answer counts, so an open succeeded just when the last open/close answer is
// "open 1".
bool opened() { return !g_answers.empty() && g_answers.back() == "open 1"; }

void advance_frame() {
#ifdef TZ_SOAK_MACHINE_TIME
  tzsim::clock::advance(33);
#endif
}

// The recognisers: all scripted, or the defaults (en-US decoding).
void use_engine(bool decoding) {
  // With `decoding` false, every default recogniser is marked scripted, so speech needs no engine.
  std::vector<tzsim::speech::InstalledRecognizer> recognizers = tzsim::speech::default_recognizers();
  if (!decoding)
    for (auto& r : recognizers) r.real_engine = false;
  tzsim::speech::set_recognizers(recognizers);
}

// The first open tries speech. When it fails, the whole run uses a box without speech and says so,
// rather than counting every cycle as a failure.
int cycles(long count, bool decoding) {
  use_engine(decoding);
  std::printf("soak: %s speech engine\n", decoding ? "decoding" : "scripted");
  bool speech = true;
  t_object* box = new_box(true, speech);
  send(box, "open");
  if (!opened()) {
    std::printf("soak: open with speech failed (%s); cycles without speech\n",
                g_answers.empty() ? "no answer" : g_answers.back().c_str());
    speech = false;
    tzhost_api::box_free(box);
    box = new_box(true, speech);
  } else {
    send(box, "close");
  }
  Figures start;
  long failures = 0;
  // Start figures are taken after a warm-up: 100 cycles when count is 1000 or more, otherwise a
  // tenth, e.g. count 50 gives 5 and count 5 gives 0, measured before the first cycle.
  const long warmup = count >= 1000 ? 100 : count / 10;
  for (long i = 0; i < count; ++i) {
    if (i == warmup) {
      start = measure();
      print("start", start);
    }
    // Every 1000 cycles after the first, the box is freed and made again, so creation and freeing
    // are soaked too.
    if (i > 0 && i % 1000 == 0) {
      tzhost_api::box_free(box);
      box = new_box(true, speech);
    }
    send(box, "open");
    if (!opened()) ++failures;
    advance_frame();
    send(box, "bang");
    send(box, "close");
  }
  tzhost_api::box_free(box);
  // Runs the queue once more so work deferred by the free is done before the end figures are
  // taken.
  tzhost_api::run_low_priority_queue();
  Figures end = measure();
  print("end", end);
  std::printf("soak: %ld cycles, %ld opens failed, speech %s\n", count, failures, speech ? "on" : "off");
  // Exits 1 when any open failed, when host threads, sensor or face references or event handles
  // remain, or when threads grew. Memory, descriptors, objects and blocks are printed but not
  // checked.
  return failures == 0 && end.host_threads == 0 && end.sensor_refs == 0 && end.face_refs == 0 &&
                 end.events == 0 && end.threads <= start.threads
             ? 0
             : 1;
}

int hour(long minutes) {
  t_object* box = new_box(false, false);
  send(box, "open");
  if (!opened()) {
    std::printf("soak: open failed\n");
    return 1;
  }
  // 30 bangs per second of machine time, e.g. 60 minutes gives 108000 bangs.
  const long bangs = minutes * 60 * 30;
  Figures start;
  for (long i = 0; i < bangs; ++i) {
    // Start figures come after 300 bangs (ten seconds of machine time), once the outputs have
    // settled.
    if (i == 300) {
      start = measure();
      print("start", start);
    }
    advance_frame();
    // Bangs go straight to the box; the queue is run only every 1800 bangs (one minute of machine
    // time) below.
    tzhost_api::box_message(box, gensym("bang"), 0, nullptr);
    if (i % 1800 == 0) tzhost_api::run_low_priority_queue();
    // Every 5 minutes of machine time, so a run cut short still shows
    // how memory went.
    if (i > 0 && i % (5 * 60 * 30) == 0) {
      char when[32];
      // The label is whole minutes of machine time, e.g. i = 9000 gives "5min".
      std::snprintf(when, sizeof when, "%ldmin", i / (60 * 30));
      print(when, measure());
    }
  }
  // Figures are taken both while the box is still alive (closed) and after it is freed. Only the
  // freed figures decide the exit code, on host threads, sensor references and event handles.
  send(box, "close");
  Figures open_end = measure();
  print("end", open_end);
  tzhost_api::box_free(box);
  tzhost_api::run_low_priority_queue();
  Figures end = measure();
  print("freed", end);
  std::printf("soak: %ld bangs (%ld minutes of machine time)\n", bangs, minutes);
  return end.host_threads == 0 && end.sensor_refs == 0 && end.events == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // Any other mode prints the usage and exits 2.
  if (mode != "cycles" && mode != "hour") {
    std::fprintf(stderr, "usage: soak cycles [N] | soak hour [MINUTES]\n");
    return 2;
  }
  char pattern[] = "/tmp/tzsoak-machine-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir || !tzsim::machine_open(dir)) {
    std::fprintf(stderr, "soak: cannot open a machine\n");
    return 1;
  }
  tzsim::sensor::reset();
  tzhost_api::set_console_sink([](tzhost_api::ConsoleKind, const std::string&) {});
  // Keeps only "open" and "close" answers, with a long first argument appended, e.g. "open 1", for
  // `opened` to read.
  tzhost_api::set_outlet_sink([](t_object*, long outlet, t_symbol* s, long argc, const t_atom* argv) {
    if (!s || (std::strcmp(s->s_name, "open") != 0 && std::strcmp(s->s_name, "close") != 0)) return;
    std::string text = s->s_name;
    if (argc > 0 && argv[0].a_type == A_LONG) text += " " + std::to_string(static_cast<long long>(argv[0].a_w.w_long));
    g_answers.push_back(text);
    // Drops the oldest answer so the list never exceeds 16.
    if (g_answers.size() > 16) g_answers.erase(g_answers.begin());
  });
  // The same start-up the external runs at load: symbols, the jit class, then the box class.
  g_commonSymbols = common_symbols_gettable();
  intern_cached_symbols();
  if (jit_tz_orvane_init() != 0) return 1;
  max_jit_tz_orvane_register_class();
  // A missing or unparsable count gives 0, which selects each mode's default below.
  const long n = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  // A grammar on the host's search path.
  std::filesystem::create_directories(std::string(dir) + "/grammars");
  // The grammar file goes under the machine folder's grammars, the folder the host sees as
  // C:\grammars once it is on the search path.
  std::ofstream(std::string(dir) + "/grammars/colours.grxml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"colour\" "
         "xmlns=\"http://www.w3.org/2001/06/grammar\">\n"
         "  <rule id=\"colour\" scope=\"public\"><one-of><item><tag>RED</tag>red</item>"
         "<item><tag>BLUE</tag>blue</item></one-of></rule>\n"
         "</grammar>\n";
  tzhost_api::add_search_path("C:\\grammars");
  int rc = 0;
  if (mode == "cycles") {
    const long count = n > 0 ? n : 10000;
    rc = cycles(count, false);
    // The decoding run happens only when a real engine exists, with a hundredth of the cycles and
    // at least one, e.g. 10000 gives 100; either run failing makes the exit code 1.
    if (tzsim::speech::real_engine_available()) rc |= cycles(count / 100 > 0 ? count / 100 : 1, true);
  } else {
    rc = hour(n > 0 ? n : 60);
  }
  // Removes the temporary machine folder through the shell; a failure is reported but does not
  // change the exit code.
  std::string rm = std::string("rm -rf ") + dir;
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "soak: could not remove %s\n", dir);
  return rc;
}
