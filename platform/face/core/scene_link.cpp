// Where the face runtime meets the scene: the machine's clock, and the
// tracked people the sensor's bodies show, with their heads and expressions.
#include <cmath>
#include <string>

#include "runtime_state.h"
#include "tzsim/clock.h"
#include "tzsim/scene.h"

namespace tzface {

namespace {

double expression(const tzsim::scene::PersonState& p, const char* name) {
  for (const auto& e : p.expressions)
    if (e.first == name) return e.second;
  return 0.0;
}

}  // namespace

uint64_t machine_now_ms() { return tzsim::clock::now_ms(); }

bool find_tracked(uint64_t id, uint64_t time_ms, SlotTruth& out) {
  out = SlotTruth{};
  if (id == 0) return false;
  const auto snapshot = tzsim::scene::snapshot_at(time_ms);
  if (!snapshot) return false;
  for (const tzsim::scene::PersonState& p : snapshot->people) {
    if (!p.present || !p.tracked || p.tracking_id != id) continue;
    out.tracked = true;
    out.id = id;
    out.head = CameraSpacePoint{static_cast<float>(p.head.x), static_cast<float>(p.head.y),
                                static_cast<float>(p.head.z)};
    out.rotation = p.head_orientation;
    out.yaw = static_cast<float>(p.yaw_degrees + p.head_yaw);
    out.pitch = static_cast<float>(p.head_pitch);
    out.mouth = static_cast<float>(expression(p, "mouth"));
    out.left_eye_closed = expression(p, "lefteye") > 0.5;
    out.right_eye_closed = expression(p, "righteye") > 0.5;
    return true;
  }
  return false;
}

}  // namespace tzface
