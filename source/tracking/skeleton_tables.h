// Tables of the skeleton messages: joint names and hierarchy, user events,
// hand states and their confidences.
#pragma once

#include <cstdint>

#include "kinect/frames.h"

// By joint type.
extern const char* const kJointNames[JointType_Count];
// Parent of each joint; the waist is its own parent.
extern const int32_t kJointParents[JointType_Count];
// Joints with children, each after its parent.
constexpr int kJointsWithChildrenCount = 18;
extern const int32_t kJointsWithChildren[kJointsWithChildrenCount];
// Head, feet, hand tips and thumbs.
constexpr int kLeafJointCount = 7;
extern const int32_t kLeafJoints[kLeafJointCount];

// Eight OSC selectors, then the same eight in route form: index
// skeletonformat x 8 + event.
enum UserEvent { kUserNew = 0, kUserLost = 1, kUserCalibrationSuccess = 4 };
extern const char* const kUserEventNames[16];

// By HandState.
constexpr int kHandStateCount = 5;
extern const char* const kHandStateNames[kHandStateCount];
extern const float kHandStateConfidenceOffsets[kHandStateCount];

// 0 for unknown and not-tracked hands, 0.5 for a state with low confidence,
// 1 with high confidence. A state outside the table gives 0.
float hand_state_confidence(HandState state, TrackingConfidence confidence);
