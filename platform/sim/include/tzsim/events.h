// Control surface of the simulated machine's events, for tests: how many
// event handles are open, so a test can see a handle that was never closed.
#pragma once

#include <cstddef>

namespace tzsim {

size_t open_event_handles();

}  // namespace tzsim
