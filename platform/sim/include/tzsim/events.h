// Control surface of the simulated machine's events, for tests: how many
// event handles are open, so a test can see a handle that was never closed;
// and the events the simulated runtimes make for themselves.
#pragma once

#include <cstddef>

#include "tz_windows.h"

namespace tzsim {

size_t open_event_handles();

// An unnamed event for a simulated runtime's own use (a subscription's
// handle): as CreateEventW, but out of reach of its fault, which is meant
// for the calls of the external. The runtime's own call that makes it is
// faulted by that call's name instead.
HANDLE create_runtime_event(bool manual_reset, bool initially_signalled);

}  // namespace tzsim
