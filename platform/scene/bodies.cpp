// The sensor's view of the people: which of them it tracks in which body
// slot, their bodies as it reports them, and the snapshots every simulated
// runtime reads.
#include <cmath>
#include <mutex>

#include "scene_state.h"
#include "tzsim/clock.h"

namespace tzscene {

namespace {

using tzsim::scene::BodyState;
using tzsim::scene::PersonState;
using tzsim::scene::Snapshot;

// Without the sensor's own camera: a symmetric field of view.
const double kTanHalfHorizontal = std::tan(radians(70.6 / 2));
const double kTanHalfVertical = std::tan(radians(60.0 / 2));
constexpr double kNearest = 0.5, kFarthest = 4.5;

CameraSpacePoint to_point(const Vec3& v) { return CameraSpacePoint{float(v.x), float(v.y), float(v.z)}; }

// Where the depth camera sees a camera point: the image edges it lies
// beyond (a point behind the camera is below the image), and whether it
// lands inside the image at all (false too without a pixel for it).
struct DepthSighting {
  bool inside = false;
  DWORD edges = 0;
};

DepthSighting depth_sighting(const DepthCamera& camera, const Vec3& c) {
  DepthSighting seen;
  if (!(c.z > 0)) {
    seen.edges = FrameEdge_Bottom;
    return seen;
  }
  if (camera.projection) {
    // The mapper's own projection and its test of the image.
    double column = 0, row = 0;
    if (!camera.projection(camera.calibration, c.x, c.y, c.z, column, row) || !std::isfinite(column) ||
        !std::isfinite(row))
      return seen;
    if (column < -0.5) seen.edges |= FrameEdge_Left;
    if (!(column < camera.width - 0.5)) seen.edges |= FrameEdge_Right;
    if (row < -0.5) seen.edges |= FrameEdge_Top;
    if (!(row < camera.height - 0.5)) seen.edges |= FrameEdge_Bottom;
  } else {
    if (c.x / c.z < -kTanHalfHorizontal) seen.edges |= FrameEdge_Left;
    if (c.x / c.z > kTanHalfHorizontal) seen.edges |= FrameEdge_Right;
    if (c.y / c.z > kTanHalfVertical) seen.edges |= FrameEdge_Top;
    if (c.y / c.z < -kTanHalfVertical) seen.edges |= FrameEdge_Bottom;
  }
  seen.inside = seen.edges == 0;
  return seen;
}

bool in_view(const DepthCamera& camera, const Vec3& c) {
  return c.z >= kNearest && c.z <= kFarthest && depth_sighting(camera, c).inside;
}

// Joints of the arm and leg on one side (0 left, 1 right).
bool on_side(JointType j, int side) {
  static const JointType left[] = {JointType_ShoulderLeft, JointType_ElbowLeft,   JointType_WristLeft,
                                   JointType_HandLeft,     JointType_HandTipLeft, JointType_ThumbLeft,
                                   JointType_HipLeft,      JointType_KneeLeft,    JointType_AnkleLeft,
                                   JointType_FootLeft};
  static const JointType right[] = {JointType_ShoulderRight, JointType_ElbowRight,   JointType_WristRight,
                                    JointType_HandRight,     JointType_HandTipRight, JointType_ThumbRight,
                                    JointType_HipRight,      JointType_KneeRight,    JointType_AnkleRight,
                                    JointType_FootRight};
  for (JointType k : side == 0 ? left : right)
    if (k == j) return true;
  return false;
}

void fill_body(const SceneState& s, const PersonSettings& p, const Posed& posed, const Track& t, BodyState& b,
               int person) {
  b.tracked = true;
  b.tracking_id = t.id;
  b.person = person;
  b.restricted = p.restricted;
  Vec3 camera[JointType_Count];
  for (int k = 0; k < JointType_Count; ++k) camera[k] = to_camera(s, posed.joints[k]);
  // A person turned away shows one side only: the far arm and leg are
  // behind the body.
  int hidden_side = -1;
  double yaw = std::remainder(p.yaw, 360.0);
  if (std::fabs(yaw) > 60)
    hidden_side = length(camera[JointType_ShoulderLeft]) > length(camera[JointType_ShoulderRight]) ? 0 : 1;
  b.clipped_edges = 0;
  for (int k = 0; k < JointType_Count; ++k) {
    JointType jt = static_cast<JointType>(k);
    Joint& j = b.joints[k];
    j.JointType = jt;
    j.Position = to_point(camera[k]);
    int state = TrackingState_Tracked;
    const DepthSighting seen = depth_sighting(s.depth_camera, camera[k]);
    b.clipped_edges |= seen.edges;
    // Beyond the far limit a joint of a tracked body is still tracked.
    if (!in_view(s.depth_camera, camera[k]) && !(camera[k].z > kFarthest && seen.inside))
      state = TrackingState_NotTracked;
    else if (hidden_side >= 0 && on_side(jt, hidden_side))
      state = TrackingState_Inferred;
    if (p.joint_state[k] >= 0) state = p.joint_state[k];
    j.TrackingState = state;

    JointOrientation& o = b.orientations[k];
    o.JointType = jt;
    if (is_end_joint(jt) || p.zero_orientation[k]) o.Orientation = Vector4{0, 0, 0, 0};
    else o.Orientation = quaternion(rotation_to_camera(s, posed.orientations[k]));
  }
  const JointType hands[2] = {JointType_HandLeft, JointType_HandRight};
  HandState states[2];
  TrackingConfidence confidences[2];
  for (int side = 0; side < 2; ++side) {
    states[side] = p.hand[side];
    confidences[side] = p.hand_confidence[side];
    if (b.joints[hands[side]].TrackingState == TrackingState_NotTracked) {
      states[side] = HandState_NotTracked;
      confidences[side] = TrackingConfidence_Low;
    }
  }
  b.hand_left = states[0];
  b.hand_right = states[1];
  b.hand_left_confidence = confidences[0];
  b.hand_right_confidence = confidences[1];
  b.lean = PointF{float(p.lean_x), float(p.lean_y)};
  b.lean_state = p.lean_state >= 0 ? p.lean_state : TrackingState_Tracked;
}

// Starts and ends tracking at time t (not earlier than the last update).
void update_tracking(SceneState& s, const Posed* posed, const bool* present) {
  bool taken[tzsim::scene::kBodySlots] = {};
  for (const Track& t : s.track)
    if (t.tracked) taken[t.slot] = true;
  for (int i = 0; i < tzsim::scene::kPeople; ++i) {
    Track& t = s.track[i];
    bool visible = present[i] && in_view(s.depth_camera, to_camera(s, posed[i].joints[JointType_SpineMid]));
    if (t.tracked && !visible) {
      taken[t.slot] = false;
      t = Track();
      continue;
    }
    if (t.tracked) {
      if (t.new_id) t.id = tzsim::scene::kFirstTrackingId + ++s.ids_given;
      t.new_id = false;
      continue;
    }
    t.new_id = false;
    if (!visible) continue;
    int slot = s.people[i].preferred_slot;
    if (slot < 0 || taken[slot]) {
      slot = -1;
      for (int k = 0; k < tzsim::scene::kBodySlots && slot < 0; ++k)
        if (!taken[k]) slot = k;
    }
    if (slot < 0) continue;
    taken[slot] = true;
    t.tracked = true;
    t.slot = slot;
    t.id = tzsim::scene::kFirstTrackingId + ++s.ids_given;
  }
}

}  // namespace

std::shared_ptr<const Snapshot> build(SceneState& s, uint64_t time) {
  auto snap = std::make_shared<Snapshot>();
  snap->time_ms = time;
  snap->sensor_height = s.height;
  snap->sensor_tilt_degrees = s.tilt;
  snap->wall_distance = s.wall;
  snap->noise = s.noise;
  snap->room_version = s.room_version;
  Rotation axes = camera_axes(s.tilt);
  Vec3 normal = axes.apply_inverse(Vec3{0, 1, 0});
  snap->floor = Vector4{float(normal.x), float(normal.y), float(normal.z), float(s.height)};

  Posed posed[tzsim::scene::kPeople];
  bool present[tzsim::scene::kPeople];
  for (int i = 0; i < tzsim::scene::kPeople; ++i) {
    present[i] = s.people[i].present;
    if (present[i]) posed[i] = pose_person(s.people[i], time);
  }
  if (time >= s.last_update) {
    update_tracking(s, posed, present);
    s.last_update = time;
  }
  for (int i = 0; i < tzsim::scene::kPeople; ++i) {
    const PersonSettings& p = s.people[i];
    PersonState& ps = snap->people[i];
    ps.present = present[i];
    if (!present[i]) continue;
    const Track& t = s.track[i];
    ps.tracked = t.tracked;
    ps.slot = t.tracked ? t.slot : -1;
    ps.tracking_id = t.tracked ? t.id : 0;
    ps.room_position = posed[i].position;
    ps.yaw_degrees = p.yaw;
    ps.head = to_camera(s, posed[i].joints[JointType_Head]);
    // The face's frame (x its right, y up, z back from the face): identity
    // while the person faces the sensor squarely.
    const Rotation& h = posed[i].head_pose;
    ps.head_orientation = quaternion(rotation_to_camera(s, Rotation{h.x, h.y, h.z * -1.0}));
    ps.head_yaw = p.head_yaw;
    ps.head_pitch = p.head_pitch;
    ps.head_roll = p.head_roll;
    ps.expressions = p.expressions;
    ps.phrase = p.phrase;
    ps.speech_start_ms = p.speech_start;
    ps.speaking = !p.phrase.empty() && time >= p.speech_start &&
                  (p.speech_duration == 0 || time - p.speech_start < p.speech_duration);
    for (tzsim::scene::Capsule c : posed[i].capsules) {
      c.a = to_camera(s, c.a);
      c.b = to_camera(s, c.b);
      ps.capsules.push_back(c);
    }
    if (t.tracked) fill_body(s, p, posed[i], t, snap->bodies[t.slot], i + 1);
  }
  return snap;
}

}  // namespace tzscene

namespace tzsim {
namespace scene {

using tzscene::SceneState;
using tzscene::scene;

std::shared_ptr<const Snapshot> snapshot_at(uint64_t time_ms) {
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.cached && s.cached_time == time_ms && s.cached_version == s.version) return s.cached;
  auto snap = tzscene::build(s, time_ms);
  s.cached = snap;
  s.cached_time = time_ms;
  s.cached_version = s.version;
  return snap;
}

std::shared_ptr<const Snapshot> snapshot_now() { return snapshot_at(tzsim::clock::now_ms()); }

}  // namespace scene
}  // namespace tzsim
