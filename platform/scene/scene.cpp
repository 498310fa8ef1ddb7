// The scene's settings, its tracking of people into body slots, and the
// snapshots every simulated runtime reads.
#include <cmath>
#include <cstring>
#include <mutex>

#include "skeleton.h"
#include "tzsim/clock.h"
#include "tzsim/scene.h"

namespace tzscene {

namespace {

using tzsim::scene::BodyState;
using tzsim::scene::PersonState;
using tzsim::scene::Snapshot;

// The depth camera's field of view, which decides what is tracked.
const double kTanHalfHorizontal = std::tan(radians(70.6 / 2));
// Half-angle tangents of the fixed 70.6 x 60 degree view. At z = 2 m a point is inside while |x|
// is at most about 1.42 m and |y| at most about 1.15 m.
const double kTanHalfVertical = std::tan(radians(60.0 / 2));
// The depth range in metres along the optical axis, both ends inclusive.
constexpr double kNearest = 0.5, kFarthest = 4.5;

// slot is valid only while tracked; id is 0 until tracking first starts; new_id is a request that
// the next tracking update consumes.
struct Track {
  bool tracked = false;
  int slot = -1;
  uint64_t id = 0;
  bool new_id = false;
};

// Every field is guarded by lock. cached, cached_time and cached_version hold the last snapshot
// together with the time and version it was built for.
struct SceneState {
  std::mutex lock;
  double height = 0.8, tilt = 0, wall = 3.5;
  bool noise = true;
  uint64_t version = 1, room_version = 1;
  PersonSettings people[tzsim::scene::kPeople];
  Track track[tzsim::scene::kPeople];
  uint64_t ids_given = 0;
  uint64_t last_update = 0;
  std::shared_ptr<const Snapshot> cached;
  uint64_t cached_time = 0, cached_version = 0;
};

void defaults(SceneState& s);

SceneState& scene() {
  static SceneState* s = [] {
    auto* made = new SceneState;
    defaults(*made);
    return made;
  }();
  return *s;
}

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
  s.people[1].shirt_u = 80;
  s.people[1].shirt_v = 70;
  s.ids_given = 0;
  s.last_update = 0;
  s.cached.reset();
  ++s.version;
  ++s.room_version;
}

// The sensor's axes in the room (columns: camera X, Y, Z).
Rotation camera_axes(double tilt_degrees) { return about_x(-radians(tilt_degrees)); }

Vec3 to_camera(const SceneState& s, const Vec3& room) {
  return camera_axes(s.tilt).apply_inverse(room - Vec3{0, s.height, 0});
}

Rotation rotation_to_camera(const SceneState& s, const Rotation& r) {
  Rotation c = camera_axes(s.tilt);
  return Rotation{c.apply_inverse(r.x), c.apply_inverse(r.y), c.apply_inverse(r.z)};
}

// Narrows to float for the SDK's point type.
CameraSpacePoint to_point(const Vec3& v) { return CameraSpacePoint{float(v.x), float(v.y), float(v.z)}; }

bool in_view(const Vec3& c) {
  // The depth check runs first, so the divisions only see z of at least 0.5.
  return c.z >= kNearest && c.z <= kFarthest && std::fabs(c.x / c.z) <= kTanHalfHorizontal &&
         std::fabs(c.y / c.z) <= kTanHalfVertical;
}

DWORD edges_crossed(const Vec3& c) {
  // A point on or behind the camera plane reports only the bottom edge. A point beyond 4.5 m but
  // inside the angles reports no edge, which fill_body relies on.
  if (c.z <= 0) return FrameEdge_Bottom;
  DWORD e = 0;
  if (c.x / c.z < -kTanHalfHorizontal) e |= FrameEdge_Left;
  if (c.x / c.z > kTanHalfHorizontal) e |= FrameEdge_Right;
  if (c.y / c.z > kTanHalfVertical) e |= FrameEdge_Top;
  if (c.y / c.z < -kTanHalfVertical) e |= FrameEdge_Bottom;
  return e;
}

bool person_ok(int person) { return person >= 1 && person <= tzsim::scene::kPeople; }

// Joints of the arm and leg on one side (0 left, 1 right).
bool on_side(JointType j, int side) {
  // The shoulder, elbow, wrist, hand, hand tip, thumb, hip, knee, ankle and foot of one side;
  // spine, neck and head joints belong to neither side.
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
  // Called only for a tracked person, with the Track that update_tracking has just brought up to
  // date.
  b.tracked = true;
  b.tracking_id = t.id;
  b.person = person;
  b.restricted = p.restricted;
  Vec3 camera[JointType_Count];
  for (int k = 0; k < JointType_Count; ++k) camera[k] = to_camera(s, posed.joints[k]);
  // A person turned away shows one side only: the far arm and leg are
  // behind the body.
  int hidden_side = -1;
  // Example: yaw 300 becomes -60, which is not more than 60, so both sides stay visible; yaw 270
  // becomes -90, and a side is hidden.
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
    // Edges add up over every joint, including joints whose state is forced, so one arm beyond the
    // image's side sets that side's edge for the body.
    b.clipped_edges |= edges_crossed(camera[k]);
    // A joint beyond 4.5 m that is still inside the angles stays tracked; a joint outside the
    // angles, nearer than 0.5 m or behind the camera is not tracked.
    if (!in_view(camera[k]) && !(camera[k].z > kFarthest && edges_crossed(camera[k]) == 0))
      state = TrackingState_NotTracked;
    else if (hidden_side >= 0 && on_side(jt, hidden_side))
      state = TrackingState_Inferred;
    if (p.joint_state[k] >= 0) state = p.joint_state[k];
    j.TrackingState = state;

    JointOrientation& o = b.orientations[k];
    o.JointType = jt;
    // Some orientations are zero regardless of the scene's pose: those of the end joints and those
    // zeroed through set_zero_orientation. Every other joint's room rotation is turned into camera
    // space and then into a quaternion.
    if (is_end_joint(jt) || p.zero_orientation[k]) o.Orientation = Vector4{0, 0, 0, 0};
    else o.Orientation = quaternion(rotation_to_camera(s, posed.orientations[k]));
  }
  const JointType hands[2] = {JointType_HandLeft, JointType_HandRight};
  HandState states[2];
  TrackingConfidence confidences[2];
  for (int side = 0; side < 2; ++side) {
    states[side] = p.hand[side];
    confidences[side] = p.hand_confidence[side];
    // Reads the joint's final state, forced or derived, so forcing a hand joint to not tracked
    // also reports that hand as not tracked with low confidence.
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
  // A lean state of -1 derives as tracked, since a body is filled only while it is tracked.
  b.lean_state = p.lean_state >= 0 ? p.lean_state : TrackingState_Tracked;
}

// Starts and ends tracking at time t (not earlier than the last update).
void update_tracking(SceneState& s, const Posed* posed, const bool* present) {
  // The slots of everyone already tracked are marked first, so a person starting this round cannot
  // take a slot another person already holds.
  bool taken[tzsim::scene::kBodySlots] = {};
  for (const Track& t : s.track)
    if (t.tracked) taken[t.slot] = true;
  for (int i = 0; i < tzsim::scene::kPeople; ++i) {
    Track& t = s.track[i];
    bool visible = present[i] && in_view(to_camera(s, posed[i].joints[JointType_SpineMid]));
    // Losing sight frees the slot at once, so the other person, handled later in the same loop,
    // may take it. The record is reset, which also drops any pending new_id.
    if (t.tracked && !visible) {
      taken[t.slot] = false;
      t = Track();
      continue;
    }
    if (t.tracked) {
      // One counter serves both people: the first start gets 2^56 + 1, the second 2^56 + 2, and a
      // later new_tracking_id gives 2^56 + 3.
      if (t.new_id) t.id = tzsim::scene::kFirstTrackingId + ++s.ids_given;
      t.new_id = false;
      continue;
    }
    // A request made while untracked is dropped; the start below gives a fresh id anyway.
    t.new_id = false;
    if (!visible) continue;
    int slot = s.people[i].preferred_slot;
    // A preferred slot that is already taken falls back to the lowest free one; person 1 is
    // handled first, so with equal preferences person 1 gets the lower slot.
    if (slot < 0 || taken[slot]) {
      slot = -1;
      for (int k = 0; k < tzsim::scene::kBodySlots && slot < 0; ++k)
        if (!taken[k]) slot = k;
    }
    // Only reached when all six slots are taken, which two people cannot cause.
    if (slot < 0) continue;
    taken[slot] = true;
    t.tracked = true;
    t.slot = slot;
    t.id = tzsim::scene::kFirstTrackingId + ++s.ids_given;
  }
}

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
    // posed[i] stays default-built for an absent person; update_tracking reads it only when
    // present[i] is true.
    if (present[i]) posed[i] = pose_person(s.people[i], time);
  }
  // For a time earlier than the last update, tracking is left as it is: such a snapshot shows past
  // poses with the current slots and ids.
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
    // Negating the z column turns the head's room pose into the face's frame before it is put into
    // camera space.
    ps.head_orientation = quaternion(rotation_to_camera(s, Rotation{h.x, h.y, h.z * -1.0}));
    ps.head_yaw = p.head_yaw;
    ps.head_pitch = p.head_pitch;
    ps.head_roll = p.head_roll;
    ps.expressions = p.expressions;
    ps.phrase = p.phrase;
    ps.speech_start_ms = p.speech_start;
    // The subtraction cannot wrap, since time >= speech_start is checked first. Example: start
    // 1000 and duration 500 give speaking from 1000 up to 1499.
    ps.speaking = !p.phrase.empty() && time >= p.speech_start &&
                  (p.speech_duration == 0 || time - p.speech_start < p.speech_duration);
    // Each capsule is copied, and only its end points are moved into camera space; radius, colour
    // and albedo stay as posed.
    for (tzsim::scene::Capsule c : posed[i].capsules) {
      c.a = to_camera(s, c.a);
      c.b = to_camera(s, c.b);
      ps.capsules.push_back(c);
    }
    // Only tracked people write a body; other slots keep the default, untracked BodyState.
    if (t.tracked) fill_body(s, p, posed[i], t, snap->bodies[t.slot], i + 1);
  }
  return snap;
}

// Runs a change of one person's settings under the lock.
template <class Change>
bool change_person(int person, Change change) {
  // Same rule as in people.cpp: a change that returns false must not have altered anything,
  // because the version is then left as it was.
  if (!person_ok(person)) return false;
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  if (!change(s.people[person - 1], s.track[person - 1])) return false;
  ++s.version;
  return true;
}

bool finite(double v) { return std::isfinite(v); }

const char* const kJointNames[JointType_Count] = {
    "spinebase",     "spinemid",  "neck",     "head",      "shoulderleft", "elbowleft",    "wristleft",
    "handleft",      "shoulderright", "elbowright", "wristright", "handright", "hipleft",  "kneeleft",
    "ankleleft",     "footleft",  "hipright", "kneeright", "ankleright",   "footright",    "spineshoulder",
    "handtipleft",   "thumbleft", "handtipright", "thumbright"};

}  // namespace

}  // namespace tzscene

namespace tzsim {
namespace scene {

using tzscene::SceneState;
using tzscene::scene;

void set_sensor_pose(double height_m, double tilt_degrees) {
  // Ignored without a signal when out of range; both version counters are bumped.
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
  // Ignored outside 1 .. 8 m.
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
  ++s.version;
}

bool noise() {
  std::lock_guard<std::mutex> g(scene().lock);
  return scene().noise;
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
  return Vector4{float(n.x), float(n.y), float(n.z), float(s.height)};
}

bool enter(int person, double x, double z, double yaw_degrees) {
  // Checked before the clock read and the lock; a non-finite value changes nothing.
  if (!tzscene::finite(x) || !tzscene::finite(z) || !tzscene::finite(yaw_degrees)) return false;
  uint64_t now = tzsim::clock::now_ms();
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.present = true;
    p.x = x;
    p.z = z;
    p.yaw = yaw_degrees;
    p.path.clear();
    p.path_start_ms = now;
    return true;
  });
}

bool leave(int person) {
  // The other settings stay; tracking ends at the next forward snapshot.
  return tzscene::change_person(person, [](tzscene::PersonSettings& p, tzscene::Track&) {
    p.present = false;
    p.path.clear();
    return true;
  });
}

bool present(int person) {
  if (!tzscene::person_ok(person)) return false;
  std::lock_guard<std::mutex> g(scene().lock);
  return scene().people[person - 1].present;
}

bool set_path(int person, const std::vector<Waypoint>& waypoints) {
  uint64_t last = 0;
  for (const Waypoint& w : waypoints) {
    // Times must not decrease; equal times are allowed.
    if (!tzscene::finite(w.x) || !tzscene::finite(w.z) || w.after_ms < last) return false;
    last = w.after_ms;
  }
  uint64_t now = tzsim::clock::now_ms();
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    // An absent person cannot be given a path; nothing changes.
    if (!p.present) return false;
    // The walk starts from where the person is now.
    tzscene::Posed at = tzscene::pose_person(p, now);
    // Stores the person's current point on any earlier walk as the start of the new one.
    p.x = at.position.x;
    p.z = at.position.z;
    p.path_start_ms = now;
    p.path = waypoints;
    return true;
  });
}

bool set_yaw(int person, double yaw_degrees) {
  if (!tzscene::finite(yaw_degrees)) return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.yaw = yaw_degrees;
    return true;
  });
}

bool set_height(int person, double metres) {
  // Bounds inclusive.
  if (!tzscene::finite(metres) || metres < 1.0 || metres > 2.2) return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.height = metres;
    return true;
  });
}

bool set_arm(int person, Side side, double degrees, double forward_degrees) {
  if (!tzscene::finite(degrees) || !tzscene::finite(forward_degrees) || degrees < 0 || degrees > 180 ||
      std::fabs(forward_degrees) > 180)
    return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.arm_raise[side == Side::Left ? 0 : 1] = degrees;
    p.arm_forward[side == Side::Left ? 0 : 1] = forward_degrees;
    return true;
  });
}

bool set_hand(int person, Side side, HandState state, TrackingConfidence confidence) {
  if (state < HandState_Unknown || state > HandState_Lasso || confidence < TrackingConfidence_Low ||
      confidence > TrackingConfidence_High)
    return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.hand[side == Side::Left ? 0 : 1] = state;
    p.hand_confidence[side == Side::Left ? 0 : 1] = confidence;
    return true;
  });
}

bool set_lean(int person, double x, double y) {
  if (!tzscene::finite(x) || !tzscene::finite(y) || std::fabs(x) > 1 || std::fabs(y) > 1) return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.lean_x = x;
    p.lean_y = y;
    return true;
  });
}

bool set_lean_state(int person, int tracking_state) {
  // -1 returns the lean state to derived.
  if (tracking_state < -1 || tracking_state > TrackingState_Tracked) return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.lean_state = tracking_state;
    return true;
  });
}

bool set_restricted(int person, bool restricted) {
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.restricted = restricted;
    return true;
  });
}

bool set_joint_state(int person, JointType joint, int tracking_state) {
  // -1 returns the joint to its derived state; other values override it in fill_body.
  if (joint < 0 || joint >= JointType_Count || tracking_state < -1 || tracking_state > TrackingState_Tracked)
    return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.joint_state[joint] = tracking_state;
    return true;
  });
}

bool set_zero_orientation(int person, JointType joint, bool zero) {
  if (joint < 0 || joint >= JointType_Count) return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.zero_orientation[joint] = zero;
    return true;
  });
}

bool set_preferred_slot(int person, int slot) {
  // Read only when tracking starts.
  if (slot < -1 || slot >= kBodySlots) return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.preferred_slot = slot;
    return true;
  });
}

bool new_tracking_id(int person) {
  return tzscene::change_person(person, [&](tzscene::PersonSettings&, tzscene::Track& t) {
    // Consumed at the next forward snapshot, and dropped if the person is not tracked then.
    t.new_id = true;
    return true;
  });
}

bool set_head(int person, double yaw, double pitch, double roll) {
  // Yaw up to 180 degrees either way, pitch and roll up to 90, bounds inclusive.
  if (!tzscene::finite(yaw) || !tzscene::finite(pitch) || !tzscene::finite(roll) || std::fabs(yaw) > 180 ||
      std::fabs(pitch) > 90 || std::fabs(roll) > 90)
    return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.head_yaw = yaw;
    p.head_pitch = pitch;
    p.head_roll = roll;
    return true;
  });
}

bool set_expression(int person, const std::string& name, double value) {
  if (name.empty() || !tzscene::finite(value)) return false;
  // A known name is updated where it stands; a new one is appended at the end.
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    for (auto& kv : p.expressions) {
      if (kv.first == name) {
        kv.second = value;
        return true;
      }
    }
    p.expressions.emplace_back(name, value);
    return true;
  });
}

// The phrase and times are stored as given.
bool set_speech(int person, const std::string& phrase, uint64_t start_ms, uint64_t duration_ms) {
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.phrase = phrase;
    p.speech_start = start_ms;
    p.speech_duration = duration_ms;
    return true;
  });
}

std::shared_ptr<const Snapshot> snapshot_at(uint64_t time_ms) {
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  // A request for the same time at an unchanged version returns the very same snapshot, without
  // touching tracking. Only the last snapshot is kept, so alternating between two times rebuilds
  // every time.
  if (s.cached && s.cached_time == time_ms && s.cached_version == s.version) return s.cached;
  // A build may move tracking forward, which changes no setting and so leaves the version as it
  // was.
  auto snap = tzscene::build(s, time_ms);
  s.cached = snap;
  s.cached_time = time_ms;
  s.cached_version = s.version;
  return snap;
}

// Reads the machine clock, then takes the lock inside snapshot_at.
std::shared_ptr<const Snapshot> snapshot_now() { return snapshot_at(tzsim::clock::now_ms()); }

uint64_t version() {
  std::lock_guard<std::mutex> g(scene().lock);
  return scene().version;
}

void reset() {
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  // The depth camera set through set_depth_camera is kept, since defaults does not touch it.
  tzscene::defaults(s);
}

// Exact, case-sensitive match; joint is left unchanged when no name matches.
bool joint_from_name(const std::string& name, JointType& joint) {
  for (int k = 0; k < JointType_Count; ++k) {
    if (name == tzscene::kJointNames[k]) {
      joint = static_cast<JointType>(k);
      return true;
    }
  }
  return false;
}

const char* joint_name(JointType joint) {
  return joint >= 0 && joint < JointType_Count ? tzscene::kJointNames[joint] : "";
}

}  // namespace scene
}  // namespace tzsim
