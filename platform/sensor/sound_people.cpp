// Where the room's sound meets the scene: a speaking person is heard from
// their head, and correlated with their tracking id while they are tracked.
#include "sound_scene.h"
#include "tzsim/scene.h"

namespace tzsensor {

bool person_voice(int person, CameraSpacePoint& head, uint64_t& tracking_id) {
  if (person < 1 || person > tzsim::scene::kPeople) return false;
  std::shared_ptr<const tzsim::scene::Snapshot> now = tzsim::scene::snapshot_now();
  if (!now) return false;
  const tzsim::scene::PersonState& p = now->people[person - 1];
  if (!p.present) return false;
  head = CameraSpacePoint{static_cast<float>(p.head.x), static_cast<float>(p.head.y), static_cast<float>(p.head.z)};
  tracking_id = p.tracked ? p.tracking_id : 0;
  return true;
}

}  // namespace tzsensor
