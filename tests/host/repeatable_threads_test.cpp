// The same script gives byte-identical output on every run, however the
// threads that serve one instant of machine time are scheduled: every
// example, and scripts whose bangs fall due at the same machine time as
// audio frames, face polls and the speech decoder's reads, with one box or
// two. Each script runs many times at once (the runs also load the machine
// unevenly, which is when a dependence on thread timing shows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_emulator.h"
#include "tzhost_run.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_THREAD__)
#define TZ_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TZ_TEST_UNDER_TSAN 1
#endif
#endif

// 20 runs of each script, 5 under the thread sanitizer or the emulator,
// where each run costs several times more; TZ_REPEAT_RUNS sets it. Runs go
// TZ_REPEAT_JOBS at a time (default 4, 1 under the emulator).
#if defined(TZ_TEST_UNDER_TSAN)
constexpr bool kCostlyRuns = true;
#else
constexpr bool kCostlyRuns = false;
#endif
int env_number(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  int n = std::atoi(v);
  return n > 0 ? n : fallback;
}

int runs() { return env_number("TZ_REPEAT_RUNS", kCostlyRuns || kTestEmulator[0] ? 5 : 20); }
// Under the emulator a process started from one thread while others run
// can hang in the emulator's own locks, so runs go one at a time there.
int jobs() { return env_number("TZ_REPEAT_JOBS", kTestEmulator[0] ? 1 : 4); }

// A run takes seconds (under the emulator, on a loaded machine, under 40);
// a run still going after this (five times as long under the emulator) has
// hung, and is killed and shown while the test's own time bound is far off.
constexpr int kRunBoundSeconds = 60;

// What a run gave: its exit code, standard output and standard error.
std::string outcome(const tztest::HostRun& r) {
  std::ostringstream o;
  o << "exit " << r.exit_code << (r.timed_out ? " (timed out)" : "") << "\n";
  for (const std::string& line : r.lines) o << line << "\n";
  o << "-- stderr\n" << r.err;
  return o.str();
}

// The example grammars, which the scripts find through the host's search
// path in the machine's C:/Grammars, as scripts/demo.sh places them.
void place_example_grammars(const fs::path& machine) {
  const fs::path examples = fs::path(TZ_TEST_SOURCE_DIR) / ".." / "examples";
  fs::create_directories(machine / "Grammars");
  for (const auto& entry : fs::directory_iterator(examples))
    if (entry.path().extension() == ".grxml")
      fs::copy_file(entry.path(), machine / "Grammars" / entry.path().filename());
}

// Runs `script` `runs()` times, each in a scratch folder of its own (with
// build/demo/ for what the examples write) on a machine of its own there,
// and reports every outcome that differs from the first.
void expect_same_output_every_run(const std::string& name, const std::string& script) {
  const int count = runs();
  std::vector<std::string> outcomes(count);
  auto run = [&](int i) {
    tztest::TempDir scratch;
    fs::create_directories(scratch.path() + "/build/demo");
    const std::string machine = scratch.path() + "/machine";
    place_example_grammars(machine);
    outcomes[i] = outcome(tztest::run_tzhost(script, {"--machine", machine}, {}, kRunBoundSeconds, scratch.path()));
  };
  for (int first = 0; first < count; first += jobs()) {
    // One at a time, the runs start from this thread alone: no other
    // thread of the test program exists while the emulator forks it.
    if (jobs() == 1) {
      run(first);
      continue;
    }
    std::vector<std::future<void>> batch;
    for (int i = first; i < std::min(count, first + jobs()); ++i) batch.push_back(std::async(std::launch::async, run, i));
    for (auto& f : batch) f.get();
  }
  std::map<std::string, int> distinct;
  for (const std::string& o : outcomes) ++distinct[o];
  EXPECT_EQ(distinct.size(), 1u) << name << ": " << distinct.size() << " different outputs in " << count
                                 << " runs; the first:\n"
                                 << outcomes[0];
  if (distinct.size() == 1) return;
  for (int i = 1; i < count; ++i) {
    if (outcomes[i] == outcomes[0]) continue;
    ADD_FAILURE() << name << ": run " << i + 1 << " differs:\n" << outcomes[i];
    break;
  }
}

std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RepeatableThreads, EveryExampleGivesTheSameOutputOnEveryRun) {
  const fs::path examples = fs::path(TZ_TEST_SOURCE_DIR) / ".." / "examples";
  std::vector<fs::path> scripts;
  for (const auto& entry : fs::directory_iterator(examples))
    if (entry.path().extension() == ".tzh") scripts.push_back(entry.path());
  std::sort(scripts.begin(), scripts.end());
  ASSERT_FALSE(scripts.empty());
  for (const fs::path& script : scripts) expect_same_output_every_run(script.filename().string(), read_text_file(script));
}

// Bangs every 64 ms fall due with each audio frame (every 64 ms), every
// 7th with a face poll (every 28 ms), and with the decoder's reads.
struct Coinciding {
  const char* name;
  const char* script;
};

const Coinciding kCoinciding[] = {
    {"sound level under bangs",
     "scene person 1 enter 0.3 2.2\n"
     "new tz.orvane @soundinfooutput 2\n"
     "1 open\n"
     "every 64 1 bang\n"
     "scene say 1 \"yellow\"\n"
     "wait 1000\n"
     "every off 1\n"},
    {"faces and skeletons under bangs",
     "new tz.orvane @skeleton 1 @faces 1 @faceprop 1 @face2dpoints 1 @soundinfooutput 2\n"
     "1 open\n"
     "scene person 1 enter 0.3 3.5\n"
     "scene person 1 path 1200 0 2\n"
     "every 64 1 bang\n"
     "wait 900\n"
     "scene person 1 mouth 0.8\n"
     "scene person 1 head 25 10 0\n"
     "wait 500\n"
     "every off 1\n"
     "1 close\n"},
    {"speech and sound under bangs",
     "searchpath C:/Grammars\n"
     "scene person 1 enter 0.3 2.2\n"
     "new tz.orvane @speech 2 @soundinfooutput 2 @grammarfile colours.grxml\n"
     "1 open\n"
     "every 64 1 bang\n"
     "wait 128\n"
     "scene say 1 \"red\"\n"
     "wait 1600\n"
     "speech result \"green\" high 0.9\n"
     "wait 64\n"
     "every off 1\n"
     "1 close\n"},
    {"two boxes, two schedulers",
     "searchpath C:/Grammars\n"
     "scene person 1 enter 0.3 2.2\n"
     "scene person 2 enter -0.5 3\n"
     "new tz.orvane @soundinfooutput 2 @faces 1 @faceprop 1 @skeleton 1\n"
     "new tz.orvane @speech 2 @soundinfooutput 2 @grammarfile colours.grxml\n"
     "1 open\n"
     "2 open\n"
     "every 64 1 bang\n"
     "every 32 2 bang\n"
     "scene say 2 \"green\"\n"
     "wait 1500\n"
     "speech result \"red\" normal 0.5\n"
     "speech interference toofast\n"
     "every off 2\n"
     "wait 256\n"
     "1 close\n"
     "2 close\n"},
};

TEST(RepeatableThreads, CoincidingDeadlinesGiveTheSameOutputOnEveryRun) {
  for (const Coinciding& c : kCoinciding) expect_same_output_every_run(c.name, c.script);
}

}  // namespace

#undef TZ_TEST_UNDER_TSAN
