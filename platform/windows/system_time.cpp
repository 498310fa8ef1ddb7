// GetSystemTimeAsFileTime over the machine's clock: the real time, or a time
// a test fixed, plus every Sleep taken (which moves the clock on at once).
#include <time.h>

#include <cstdint>
#include <mutex>

#include "tz_windows.h"
#include "tzsim/machine.h"

namespace {

struct SystemClock {
  std::mutex mutex;
  bool fixed = false;
  int64_t fixed_milliseconds = 0;  // since 1970
  uint64_t slept_at_fix = 0;
};

SystemClock& system_clock() {
  static auto* c = new SystemClock;
  return *c;
}

int64_t real_milliseconds() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

namespace tzsim {

void set_system_time(int64_t unix_seconds) {
  SystemClock& c = system_clock();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.fixed = true;
  c.fixed_milliseconds = unix_seconds * 1000;
  c.slept_at_fix = slept_milliseconds();
}

void clear_system_time() {
  SystemClock& c = system_clock();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.fixed = false;
}

}  // namespace tzsim

extern "C" void GetSystemTimeAsFileTime(FILETIME* time) {
  if (!time) return;
  SystemClock& c = system_clock();
  int64_t ms;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    const uint64_t slept = tzsim::slept_milliseconds();
    ms = c.fixed ? c.fixed_milliseconds + static_cast<int64_t>(slept - c.slept_at_fix)
                 : real_milliseconds() + static_cast<int64_t>(slept);
  }
  // 100-nanosecond units since 1601; a time before 1601 reads as 1601.
  const int64_t ticks_1601_to_1970 = 116444736000000000LL;
  int64_t ticks = ms * 10000 + ticks_1601_to_1970;
  if (ticks < 0) ticks = 0;
  const auto u = static_cast<uint64_t>(ticks);
  time->dwLowDateTime = static_cast<DWORD>(u & 0xFFFFFFFFu);
  time->dwHighDateTime = static_cast<DWORD>(u >> 32);
}
