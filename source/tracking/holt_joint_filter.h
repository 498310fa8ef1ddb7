// Holt double-exponential smoothing of the 25 joint positions of one body.
#pragma once

#include <cstdint>

#include "common/refcounted.h"
#include "kinect/types.h"

// History of one joint. framecount is the number of samples since the
// history last restarted; 0 means empty.
struct HoltJointState {
  CameraSpacePoint raw;       // last raw position given to the filter
  CameraSpacePoint filtered;  // last filtered position, before prediction
  CameraSpacePoint trend;
  int64_t framecount;
};

// Farthest a smoothed joint may lie from the sensor, in metres: beyond the
// sensor's reach, so only a prediction run wild gets there, and near enough
// that every mapping of the joint stays finite.
constexpr float kHoltMaxJointDistance = 10.0f;

// One per body slot. No lock: its callers never run at the same time for one
// filter. Create with new, call Init before the first Update, give the
// reference up with Release.
class HoltDoubleExpFilterJoints : public RefCounted {
 public:
  HoltDoubleExpFilterJoints() = default;

  // Sets the parameters (jitter radius floored at 0.0001) and empties every
  // joint history.
  void Init(float smoothing, float correction, float prediction, float jitterRadius,
            float maxDeviationRadius);
  // Empties every joint history and keeps the parameters.
  void Reset();
  // Replaces the positions of the 25 joints in place by the smoothed ones;
  // joint types and tracking states stay. A smoothed position that is not
  // finite or lies farther than kHoltMaxJointDistance from the sensor gives
  // way to the raw one. A null array does nothing.
  void Update(Joint* joints);

 private:
  ~HoltDoubleExpFilterJoints() override = default;

  HoltJointState history[JointType_Count] = {};
  float smoothing = 0.0f;
  float correction = 0.0f;
  float prediction = 0.0f;
  float jitterradius = 0.0f;
  float maxdeviationradius = 0.0f;
};
