// Case-insensitive string comparison, sleeping and the tick counters.
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>

#include "win_internal.h"

namespace {

template <typename Char>
int compare_ignoring_case(const Char* a, const Char* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    auto x = tzsim::detail::fold(*a);
    auto y = tzsim::detail::fold(*b);
    if (x != y) return static_cast<std::make_unsigned_t<Char>>(x) < static_cast<std::make_unsigned_t<Char>>(y) ? -1 : 1;
    if (!x) return 0;
  }
}

// The machine's clock: real time plus every Sleep taken so far. Sleep does
// not wait: it moves the clock on at once, so code that sleeps to wait for
// hardware runs at full speed under test while still seeing the time pass.
std::atomic<uint64_t> g_sleptMilliseconds{0};

uint64_t monotonic_milliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u +
         g_sleptMilliseconds.load();
}

}  // namespace

extern "C" {

// Compared character by character after folding ASCII case, which gives
// Windows' answer for equality; the order of punctuation against letters may
// differ from the locale-aware comparison Windows does.
int lstrcmpiA(LPCSTR a, LPCSTR b) {
  return compare_ignoring_case(a, b);
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return compare_ignoring_case(a, b); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0xFFFFFFFFu) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  g_sleptMilliseconds += milliseconds;
  // A real pause of at most a millisecond keeps polling loops from spinning.
  if (milliseconds == 0) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

DWORD GetTickCount(void) { return static_cast<DWORD>(monotonic_milliseconds()); }

ULONGLONG GetTickCount64(void) { return monotonic_milliseconds(); }

}  // extern "C"

namespace tzsim {
uint64_t slept_milliseconds() { return g_sleptMilliseconds.load(); }
}  // namespace tzsim
