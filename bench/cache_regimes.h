// The two regimes every kernel benchmark reports: "cached", the same input
// and output every frame (they stay in the caches where they fit), and
// "rotating", frames taken in turn from more memory than the last-level
// cache holds, so that every frame comes from and goes to memory, as at 30
// frames a second with other work in between.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>

// The largest cache the processor reports (64 MiB when it reports none).
inline size_t last_level_cache() {
  const long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE), l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
  const long llc = std::max(l3, l2);
  return llc > 0 ? static_cast<size_t>(llc) : static_cast<size_t>(64) << 20;
}

// Bytes the rotating regime walks through: a quarter more than that cache.
inline size_t rotating_bytes() { return last_level_cache() * 5 / 4; }
