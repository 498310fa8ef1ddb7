// The scene's one state behind one lock: the room and the sensor's pose,
// the people's settings and their tracks into body slots, the snapshot last
// made; with the sensor's geometry that the room, the bodies and the people
// all use.
#pragma once

#include <memory>
#include <mutex>

#include "skeleton.h"
#include "tzsim/scene.h"

namespace tzscene {

struct Track {
  bool tracked = false;
  int slot = -1;
  uint64_t id = 0;
  bool new_id = false;
};

// The depth camera as the sensor runtime gave it (no projection: none given).
struct DepthCamera {
  tzsim::scene::DepthProjection projection = nullptr;
  CameraIntrinsics calibration{};
  int width = 0, height = 0;
};

struct SceneState {
  std::mutex lock;
  double height = 0.8, tilt = 0, wall = 3.5;
  bool noise = true;
  uint64_t version = 1, room_version = 1;
  PersonSettings people[tzsim::scene::kPeople];
  Track track[tzsim::scene::kPeople];
  uint64_t ids_given = 0;
  uint64_t last_update = 0;
  DepthCamera depth_camera;  // kept by a reset: it is the sensor's
  std::shared_ptr<const tzsim::scene::Snapshot> cached;
  uint64_t cached_time = 0, cached_version = 0;
};

SceneState& scene();
// An empty room with the default sensor pose; under the lock.
void defaults(SceneState& s);

// The sensor's axes in the room (columns: camera X, Y, Z).
Rotation camera_axes(double tilt_degrees);
// Room to the depth camera's camera space.
Vec3 to_camera(const SceneState& s, const Vec3& room);
Rotation rotation_to_camera(const SceneState& s, const Rotation& r);

// The scene at `time`: the people posed, and their tracking moved on when
// `time` is not earlier than the last update. Under the lock.
std::shared_ptr<const tzsim::scene::Snapshot> build(SceneState& s, uint64_t time);

}  // namespace tzscene
