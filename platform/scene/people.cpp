// The people's settings, and the joint names the scene's commands use.
#include <cmath>
#include <mutex>

#include "scene_state.h"
#include "tzsim/clock.h"

namespace tzscene {

namespace {

bool person_ok(int person) { return person >= 1 && person <= tzsim::scene::kPeople; }

// Runs a change of one person's settings under the lock.
template <class Change>
bool change_person(int person, Change change) {
  // The change gets the person's settings and tracking record at index person - 1 while the scene
  // lock is held. A change that returns false must leave both untouched, because the version is
  // not bumped and a snapshot cached under the old version would then be handed out again.
  if (!person_ok(person)) return false;
  SceneState& s = scene();
  std::lock_guard<std::mutex> g(s.lock);
  if (!change(s.people[person - 1], s.track[person - 1])) return false;
  // Every accepted change bumps the version, which makes snapshot_at rebuild instead of returning
  // its cached snapshot and lets version() readers see that something moved.
  ++s.version;
  return true;
}

// Rejects NaN and both infinities. The setters call it before taking the lock, so a bad value
// changes nothing and leaves the version as it was.
bool finite(double v) { return std::isfinite(v); }

// Indexed by JointType value: entry k is the name of the joint whose JointType is k, so the order
// must follow the enum for joint_name and joint_from_name to agree.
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

bool enter(int person, double x, double z, double yaw_degrees) {
  if (!tzscene::finite(x) || !tzscene::finite(z) || !tzscene::finite(yaw_degrees)) return false;
  // The clock is read before the lock is taken. The time is stored as path_start_ms, the same
  // field set_path sets when a walk begins.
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

// Only presence and the path change; height, arms, speech, preferred slot and the other settings
// stay for a later enter. Tracking ends at the next forward snapshot, when update_tracking finds
// the person absent and frees the slot.
bool leave(int person) {
  return tzscene::change_person(person, [](tzscene::PersonSettings& p, tzscene::Track&) {
    p.present = false;
    p.path.clear();
    return true;
  });
}

// Gives false both for an invalid person number and for a person who is not in the room.
bool present(int person) {
  if (!tzscene::person_ok(person)) return false;
  std::lock_guard<std::mutex> g(scene().lock);
  return scene().people[person - 1].present;
}

// Waypoint times may repeat but must not decrease, for example 0, 500, 500, 1200 passes and 500,
// 400 fails. An empty list passes this check.
bool set_path(int person, const std::vector<Waypoint>& waypoints) {
  uint64_t last = 0;
  for (const Waypoint& w : waypoints) {
    if (!tzscene::finite(w.x) || !tzscene::finite(w.z) || w.after_ms < last) return false;
    last = w.after_ms;
  }
  uint64_t now = tzsim::clock::now_ms();
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    // Fails for a person who is not in the room; nothing changes and the version stays.
    if (!p.present) return false;
    // The walk starts from where the person is now.
    tzscene::Posed at = tzscene::pose_person(p, now);
    // Posing at now stores the current point of any earlier walk as the start, so the new path
    // goes on from there instead of jumping back to where the old path began.
    p.x = at.position.x;
    p.z = at.position.z;
    p.path_start_ms = now;
    p.path = waypoints;
    return true;
  });
}

// Any finite yaw is stored unwrapped; fill_body reduces it to -180 .. 180 when it decides which
// side is hidden.
bool set_yaw(int person, double yaw_degrees) {
  if (!tzscene::finite(yaw_degrees)) return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.yaw = yaw_degrees;
    return true;
  });
}

// The bounds are inclusive: 1.0 and 2.2 are accepted.
bool set_height(int person, double metres) {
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
    // Index 0 is the left side and 1 the right, the same order fill_body and on_side use.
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
  // -1 asks for the derived state; fill_body reports any value from 0 up as it stands.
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
  if (joint < 0 || joint >= JointType_Count || tracking_state < -1 || tracking_state > TrackingState_Tracked)
    return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    // A forced state is applied after the derived one, so it overrides both out of view and behind
    // the body.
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
  if (slot < -1 || slot >= kBodySlots) return false;
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    // Read only when tracking starts, so changing it while the person is tracked does not move
    // their body slot.
    p.preferred_slot = slot;
    return true;
  });
}

bool new_tracking_id(int person) {
  return tzscene::change_person(person, [&](tzscene::PersonSettings&, tzscene::Track& t) {
    // Only sets a flag, which the next snapshot at a time not earlier than the last one consumes.
    // If the person is not tracked then, the flag is cleared and no new id is given.
    t.new_id = true;
    return true;
  });
}

bool set_head(int person, double yaw, double pitch, double roll) {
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

// Names match exactly. A known name is updated where it stands and a new one is appended, so the
// snapshot lists the expressions in the order they were first set.
bool set_expression(int person, const std::string& name, double value) {
  if (name.empty() || !tzscene::finite(value)) return false;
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

bool set_speech(int person, const std::string& phrase, uint64_t start_ms, uint64_t duration_ms) {
  // Not validated: any phrase and times are stored. An empty phrase makes the snapshot's speaking
  // false whatever the times.
  return tzscene::change_person(person, [&](tzscene::PersonSettings& p, tzscene::Track&) {
    p.phrase = phrase;
    p.speech_start = start_ms;
    p.speech_duration = duration_ms;
    return true;
  });
}

// Exact, case-sensitive match against the table; joint is left unchanged when false is returned.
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
  // Returns an empty string for a value outside the enum.
  return joint >= 0 && joint < JointType_Count ? tzscene::kJointNames[joint] : "";
}

}  // namespace scene
}  // namespace tzsim
