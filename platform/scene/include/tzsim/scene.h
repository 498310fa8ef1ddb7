// The simulated scene: one room, the sensor that looks into it and up to two
// people in it. Every simulated runtime (the sensor's frames and bodies,
// faces, sound) reads this one model; tests and tzhost's `scene` commands
// set it. Deterministic: the same script at the same machine times gives the
// same scene. Machine time and its rule are in tzsim/clock.h.
//
// Frames of reference, in metres:
// - Room: origin on the floor straight below the sensor; x to the right of
//   the sensor's image (the direction camera X grows in), y up, z forward
//   (horizontally away from the sensor). The floor is y = 0 and the back
//   wall is z = wall distance.
// - Camera: the depth camera's camera space: X grows with the image column,
//   Y points up (against the image row), Z is the distance along the optical
//   axis. The sensor stands at room (0, height, 0), tilted up by `tilt`
//   degrees about X (negative: looking down).
// - Person: each person stands on the floor at room (x, z), facing the
//   sensor when `yaw` is 0 (yaw turns the person to their left, degrees).
//   People are built as real ones: facing the sensor, their right side is at
//   +x (camera X grows to the sensor's left) and so on the images' right,
//   as in a mirror; their left side is at -x.
//
// Tracking: a present person is tracked while the spine's middle is in the
// depth camera's view (inside its image, see set_depth_camera) between 0.5
// and 4.5 m. Tracking starts in the lowest
// free body slot (or the person's preferred slot when free) with a new
// non-zero tracking id (2^56 + n, n counting from 1 in the scene's life);
// the person keeps slot and id while tracked. Tracking is updated when a
// snapshot is taken for a time not earlier than the last one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tz_kinect.h"

#define TZSIM_SCENE_API __attribute__((visibility("default")))

namespace tzsim {
namespace scene {

constexpr int kPeople = 2;     // persons are numbered 1 and 2
constexpr int kBodySlots = 6;  // slots are numbered 0 .. 5, as in the body index frame
constexpr uint64_t kFirstTrackingId = uint64_t(1) << 56;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// --- Room and sensor --------------------------------------------------------
TZSIM_SCENE_API void set_sensor_pose(double height_m, double tilt_degrees);  // default 0.8 m, 0
TZSIM_SCENE_API double sensor_height();
TZSIM_SCENE_API double sensor_tilt_degrees();
TZSIM_SCENE_API void set_wall_distance(double metres);  // default 3.5 m
TZSIM_SCENE_API double wall_distance();
// Sensor noise: per-frame pixel noise that lets a test tell frames apart
// (depth +-1 mm, infrared +-16, colour luma +-2). Default on.
TZSIM_SCENE_API void set_noise(bool on);
TZSIM_SCENE_API bool noise();

TZSIM_SCENE_API Vec3 camera_to_room(const Vec3& camera_point);
TZSIM_SCENE_API Vec3 room_to_camera(const Vec3& room_point);
// The floor in camera space: A x + B y + C z + D = 0 with (A, B, C) the unit
// normal pointing up and D the sensor's height: the body frame's floor clip
// plane.
TZSIM_SCENE_API Vector4 floor_plane();

// --- The depth camera ----------------------------------------------------------
// Where the depth camera images a camera-space point with a calibration: its
// pixel position (column, row); false when it has none (behind the camera,
// an unusable calibration).
using DepthProjection = bool (*)(const CameraIntrinsics& calibration, double x, double y, double z, double& column,
                                 double& row);
// The sensor runtime gives the scene its coordinate mapper's own projection,
// its calibration and the depth image's size, and again whenever the
// calibration changes, so that what is tracked is what the mapper places in
// the image: a point is in view where it lands inside the image (columns
// -0.5 up to width - 0.5, rows likewise), and a body's clipped edges are
// the image's edges that its joints fall beyond. Without it (the scene on
// its own) the view is a symmetric 70.6 x 60 degrees. A reset keeps it.
TZSIM_SCENE_API void set_depth_camera(DepthProjection projection, const CameraIntrinsics& calibration, int width,
                                      int height);

// --- People -------------------------------------------------------------------
// Every call takes a person number (1 or 2) and returns false for another
// number or a value out of range. Times are machine milliseconds.
enum class Side { Left, Right };

// Puts the person into the room at (x, z), turned by yaw; a person already
// there is moved. The person's path is cleared.
TZSIM_SCENE_API bool enter(int person, double x, double z, double yaw_degrees = 0);
TZSIM_SCENE_API bool leave(int person);
TZSIM_SCENE_API bool present(int person);
// A path: the person walks from where they are now (at the current machine
// time) through the waypoints, reaching waypoint k at now + after_ms[k],
// then stands at the last one. Walking swings the legs and arms.
struct Waypoint {
  uint64_t after_ms = 0;
  double x = 0, z = 0;
};
TZSIM_SCENE_API bool set_path(int person, const std::vector<Waypoint>& waypoints);
TZSIM_SCENE_API bool set_yaw(int person, double yaw_degrees);
TZSIM_SCENE_API bool set_height(int person, double metres);  // default 1.75 (1.0 .. 2.2)
// Arm raised sideways by `degrees` (0 hanging down, 90 horizontal, 180 up),
// then turned by `forward_degrees` out of the body's side plane towards where
// the person faces (90: straight ahead at any raise; negative: behind).
TZSIM_SCENE_API bool set_arm(int person, Side side, double degrees, double forward_degrees = 0);
TZSIM_SCENE_API bool set_hand(int person, Side side, HandState state, TrackingConfidence confidence);
// Lean: x sideways to the person's right, y forward, each -1 .. 1 (30 degrees
// at 1) of the upper body about the spine's base.
TZSIM_SCENE_API bool set_lean(int person, double x, double y);
// The lean's tracking state; -1 (default) derives it: tracked while tracked.
TZSIM_SCENE_API bool set_lean_state(int person, int tracking_state);
TZSIM_SCENE_API bool set_restricted(int person, bool restricted);
// A joint's tracking state forced (TrackingState_*), or -1 for the derived
// one: not tracked out of the depth camera's view, inferred behind the body
// (the far arm and leg of a person turned more than 60 degrees), tracked
// otherwise.
TZSIM_SCENE_API bool set_joint_state(int person, JointType joint, int tracking_state);
// A joint's orientation reported as (0, 0, 0, 0), or restored. The end
// joints (head, hand tips, thumbs, feet) always report zero.
TZSIM_SCENE_API bool set_zero_orientation(int person, JointType joint, bool zero);
// The slot tried first when the person starts being tracked (-1: lowest free).
TZSIM_SCENE_API bool set_preferred_slot(int person, int slot);
// The person gets a new tracking id at the next snapshot, keeping the slot.
TZSIM_SCENE_API bool new_tracking_id(int person);

// Head pose relative to the body (degrees): turning left, looking up,
// tilting to the right shoulder. Face and sound read it.
TZSIM_SCENE_API bool set_head(int person, double yaw, double pitch, double roll);
// Free-form expressions for faces (0 .. 1): "mouth", "lefteye", "righteye"
// (closed at 1), ... Stored per person; the scene itself does not use them.
TZSIM_SCENE_API bool set_expression(int person, const std::string& name, double value);
// Speech: the phrase the person is saying from `start_ms` (machine time),
// empty for silence. The sound runtime reads it; `speaking` in a snapshot
// is set from start_ms for `duration_ms` (0: until changed).
TZSIM_SCENE_API bool set_speech(int person, const std::string& phrase, uint64_t start_ms, uint64_t duration_ms);

// --- Snapshots ----------------------------------------------------------------
// One capsule of a person's body: a segment with a radius; what it looks
// like in the colour and infrared images.
struct Capsule {
  Vec3 a, b;  // camera space
  double radius = 0;
  uint8_t y = 0, u = 128, v = 128;  // colour (YUV, 0..255)
  double albedo = 0.5;              // infrared reflectance
};

struct BodyState {
  bool tracked = false;
  uint64_t tracking_id = 0;
  int person = 0;  // 1 or 2, 0 for an empty slot
  bool restricted = false;
  DWORD clipped_edges = 0;
  Joint joints[JointType_Count] = {};
  JointOrientation orientations[JointType_Count] = {};
  HandState hand_left = HandState_Unknown, hand_right = HandState_Unknown;
  TrackingConfidence hand_left_confidence = TrackingConfidence_Low;
  TrackingConfidence hand_right_confidence = TrackingConfidence_Low;
  PointF lean = {0, 0};
  TrackingState lean_state = TrackingState_NotTracked;
};

struct PersonState {
  bool present = false;
  bool tracked = false;
  int slot = -1;
  uint64_t tracking_id = 0;
  Vec3 room_position;              // on the floor
  double yaw_degrees = 0;          // body
  Vec3 head;                       // camera space, the head joint
  Vector4 head_orientation{0, 0, 0, 1};  // camera space quaternion (x, y, z, w) of the head's pose
  double head_yaw = 0, head_pitch = 0, head_roll = 0;  // relative to the body, degrees
  std::vector<std::pair<std::string, double>> expressions;
  bool speaking = false;
  std::string phrase;
  uint64_t speech_start_ms = 0;
  std::vector<Capsule> capsules;
};

struct Snapshot {
  uint64_t time_ms = 0;
  Vector4 floor{0, 1, 0, 0};
  double sensor_height = 0, sensor_tilt_degrees = 0, wall_distance = 0;
  bool noise = true;
  uint64_t room_version = 0;  // changes when the room or sensor pose changes
  BodyState bodies[kBodySlots];
  PersonState people[kPeople];  // index person - 1
};

// The scene at machine time `time_ms`.
TZSIM_SCENE_API std::shared_ptr<const Snapshot> snapshot_at(uint64_t time_ms);
// The scene at the current machine time.
TZSIM_SCENE_API std::shared_ptr<const Snapshot> snapshot_now();

// Changes with every setting; lets a reader cache what did not move.
TZSIM_SCENE_API uint64_t version();

// An empty room with the default sensor pose; tracking ids start again.
TZSIM_SCENE_API void reset();

// Joint names as the scene commands write them ("spinebase", "handleft",
// ...); false for an unknown name.
TZSIM_SCENE_API bool joint_from_name(const std::string& name, JointType& joint);
TZSIM_SCENE_API const char* joint_name(JointType joint);

}  // namespace scene
}  // namespace tzsim
