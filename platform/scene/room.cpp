// The room and the sensor's pose: the scene's state and its defaults, the
// sensor's geometry, and the settings of the room.
#include <cmath>
#include <mutex>

#include "scene_state.h"

namespace tzscene {

SceneState& scene() {
  // Built on the first call, with defaults applied before any caller gets the state; the
  // function-local static makes this first construction happen once even across threads.
  static SceneState* s = [] {
    auto* made = new SceneState;
    defaults(*made);
    return made;
  }();
  return *s;
}

// Used for the first construction and, with the lock held, by reset. Tracking records and
// ids_given go back to zero, so ids start again at kFirstTrackingId + 1. The version counters are
// increased, not zeroed, so a reader caching by version sees the reset as a change. depth_camera
// is not touched.
void defaults(SceneState& s) {
  s.height = 0.8;
  s.tilt = 0;
  s.wall = 3.5;
  s.noise = true;
  for (int i = 0; i < tzsim::scene::kPeople; ++i) {
    s.people[i] = PersonSettings();
    s.track[i] = Track();
  }
  // The second person wears green.
  s.people[1].shirt_y = 120;
  // Only person 2 gets these shirt values; person 1 keeps PersonSettings' own.
  s.people[1].shirt_u = 80;
  s.people[1].shirt_v = 70;
  s.ids_given = 0;
  s.last_update = 0;
  // Dropping the cached snapshot keeps snapshot_at from returning a scene built before the reset.
  s.cached.reset();
  ++s.version;
  ++s.room_version;
}

// The sensor's axes in the room (columns: camera X, Y, Z).
Rotation camera_axes(double tilt_degrees) { return about_x(-radians(tilt_degrees)); }

Vec3 to_camera(const SceneState& s, const Vec3& room) {
  // Moves the sensor to the origin, then expresses the point in the camera's axes. Example at tilt
  // 0 and height 0.8: room (0, 0.8, 2) becomes camera (0, 0, 2).
  return camera_axes(s.tilt).apply_inverse(room - Vec3{0, s.height, 0});
}

Rotation rotation_to_camera(const SceneState& s, const Rotation& r) {
  Rotation c = camera_axes(s.tilt);
  // Re-expresses each column of r, the rotated axes given in room coordinates, in camera axes.
  return Rotation{c.apply_inverse(r.x), c.apply_inverse(r.y), c.apply_inverse(r.z)};
}

}  // namespace tzscene

namespace tzsim {
namespace scene {

using tzscene::SceneState;
using tzscene::scene;

void set_sensor_pose(double height_m, double tilt_degrees) {
  // Values out of range are ignored without any signal. Both counters are bumped, since the pose
  // moves the floor and every point seen in the images.
  if (!std::isfinite(height_m) || !std::isfinite(tilt_degrees) || height_m < 0.05 || height_m > 3 ||
      std::fabs(tilt_degrees) > 45)
    return;
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  s.height = height_m;
  s.tilt = tilt_degrees;
  ++s.version;
  ++s.room_version;
}

double sensor_height() {
  std::lock_guard<std::mutex> g(scene().lock);
  return scene().height;
}

double sensor_tilt_degrees() {
  std::lock_guard<std::mutex> g(scene().lock);
  return scene().tilt;
}

void set_wall_distance(double metres) {
  // Range 1 .. 8 m inclusive; other values are ignored.
  if (!std::isfinite(metres) || metres < 1 || metres > 8) return;
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  s.wall = metres;
  ++s.version;
  ++s.room_version;
}

double wall_distance() {
  std::lock_guard<std::mutex> g(scene().lock);
  return scene().wall;
}

void set_noise(bool on) {
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  s.noise = on;
  // Bumps only the version, not room_version: noise does not change the room's geometry.
  ++s.version;
}

bool noise() {
  std::lock_guard<std::mutex> g(scene().lock);
  return scene().noise;
}

void set_depth_camera(DepthProjection projection, const CameraIntrinsics& calibration, int width, int height) {
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  // Stored as given, without validation; only the version is bumped.
  s.depth_camera = tzscene::DepthCamera{projection, calibration, width, height};
  ++s.version;
}

Vec3 camera_to_room(const Vec3& c) {
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  return tzscene::camera_axes(s.tilt).apply(c) + Vec3{0, s.height, 0};
}

Vec3 room_to_camera(const Vec3& r) {
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  return tzscene::to_camera(s, r);
}

Vector4 floor_plane() {
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  tzscene::Vec3 n = tzscene::camera_axes(s.tilt).apply_inverse(Vec3{0, 1, 0});
  // At tilt 0 and height 0.8 this gives (0, 1, 0, 0.8): a camera point at y = -0.8 lies on the
  // floor.
  return Vector4{float(n.x), float(n.y), float(n.z), float(s.height)};
}

uint64_t version() {
  std::lock_guard<std::mutex> g(scene().lock);
  return scene().version;
}

void reset() {
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  tzscene::defaults(s);
}

}  // namespace scene
}  // namespace tzsim
