// A person's articulated body at one moment: 25 joints in room space, the
// joints' orientations and the capsules that make the body's surface.
#pragma once

#include "scene_math.h"
#include "tzsim/scene.h"

namespace tzscene {

struct PersonSettings {
  bool present = false;
  double x = 0, z = 0;  // where the path starts (or where they stand)
  uint64_t path_start_ms = 0;
  std::vector<tzsim::scene::Waypoint> path;
  double yaw = 0, height = 1.75;
  double arm_raise[2] = {10, 10}, arm_forward[2] = {0, 0};  // [Left, Right]
  HandState hand[2] = {HandState_Open, HandState_Open};
  TrackingConfidence hand_confidence[2] = {TrackingConfidence_High, TrackingConfidence_High};
  double lean_x = 0, lean_y = 0;
  int lean_state = -1;
  bool restricted = false;
  int joint_state[JointType_Count];
  bool zero_orientation[JointType_Count] = {};
  int preferred_slot = -1;
  bool new_id = false;
  double head_yaw = 0, head_pitch = 0, head_roll = 0;
  std::vector<std::pair<std::string, double>> expressions;
  std::string phrase;
  uint64_t speech_start = 0, speech_duration = 0;
  uint8_t shirt_y = 90, shirt_u = 100, shirt_v = 170;  // a red shirt

  PersonSettings() {
    for (int& s : joint_state) s = -1;
  }
};

struct Posed {
  Vec3 joints[JointType_Count];          // room space
  Rotation orientations[JointType_Count];  // room space; bone along y
  Rotation head_pose;                    // room space; columns: the head's right, up, the way it faces
  Vec3 position;                         // on the floor
  double yaw = 0;                        // degrees
  std::vector<tzsim::scene::Capsule> capsules;  // room space
};

// The person's pose at machine time `t`.
Posed pose_person(const PersonSettings& p, uint64_t t);

// The parent of each joint (the spine's base is its own).
JointType joint_parent(JointType joint);
bool is_end_joint(JointType joint);

}  // namespace tzscene
