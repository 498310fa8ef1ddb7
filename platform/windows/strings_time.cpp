// Case-insensitive string comparison, sleeping and the tick counters.
#include <type_traits>

#include "tzsim/clock.h"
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

// The tick counters read machine time (tzsim/clock.h), counted from a
// machine that has been up for an hour.
constexpr uint64_t kBootTicks = 3600000;

uint64_t tick_milliseconds() { return kBootTicks + tzsim::clock::now_ms(); }

}  // namespace

extern "C" {

// Compared character by character after folding ASCII case, which gives
// Windows' answer for equality; the order of punctuation against letters may
// differ from the locale-aware comparison Windows does.
int lstrcmpiA(LPCSTR a, LPCSTR b) {
  return compare_ignoring_case(a, b);
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return compare_ignoring_case(a, b); }

// On the host's main thread Sleep moves machine time on; on any other
// thread it blocks until machine time passes its deadline.
void Sleep(DWORD milliseconds) {
  tzsim::clock::sleep_ms(milliseconds == 0xFFFFFFFFu ? tzsim::clock::kNever : milliseconds);
}

DWORD GetTickCount(void) { return static_cast<DWORD>(tick_milliseconds()); }

ULONGLONG GetTickCount64(void) { return tick_milliseconds(); }

}  // extern "C"

namespace tzsim {
uint64_t slept_milliseconds() { return tzsim::clock::now_ms(); }
}  // namespace tzsim
