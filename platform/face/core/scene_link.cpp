// Where the face runtime meets the scene: the machine's clock and the body
// slots the sensor reports.
#include "runtime_state.h"
#include "tz_windows.h"

namespace tzface {

uint64_t machine_now_ms() { return GetTickCount64(); }

bool find_tracked(uint64_t id, uint64_t time_ms, SlotTruth& out) {
  out = SlotTruth{};
  return false;
}

}  // namespace tzface
