/*
 * Defines the joint, event and hand-state tables declared in the header, plus the hand confidence
 * that combines the hand tables with the runtime's confidence.
 */
#include "tracking/skeleton_tables.h"

#include <cmath>

const char* const kJointNames[JointType_Count] = {
    "waist",   "torso",  "neck",   "head",   "l_shoulder", "l_elbow",    "l_wrist", "l_hand",     "r_shoulder",
    "r_elbow", "r_wrist", "r_hand", "l_hip",  "l_knee",     "l_ankle",    "l_foot",  "r_hip",      "r_knee",
    "r_ankle", "r_foot", "c_shoulder", "l_hand_tip", "l_thumb", "r_hand_tip", "r_thumb"};

// Indexed by joint type; 20 is c_shoulder, the parent of the neck and both shoulders.
const int32_t kJointParents[JointType_Count] = {0, 0,  20, 2, 20, 4, 5, 6,  20, 8, 9, 10, 0,
                                                12, 13, 14, 0, 16, 17, 18, 1, 7, 6, 11, 10};

// Listed so that each parent comes before its children: 20 precedes 2, 4 and 8.
const int32_t kJointsWithChildren[kJointsWithChildrenCount] = {0, 1, 20, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18};

const int32_t kLeafJoints[kLeafJointCount] = {3, 15, 19, 21, 22, 23, 24};

const char* const kUserEventNames[16] = {
    "/new_user", "/lost_user", "/calib_pose", "/calib_start", "/calib_success", "/calib_fail", "/exit_user",
    "/reenter_user", "new_user", "lost_user", "calib_pose", "calib_start", "calib_success", "calib_fail",
    "exit_user", "reenter_user"};

const char* const kHandStateNames[kHandStateCount] = {"unknown", "nottracked", "open", "closed", "lasso"};

const float kHandStateConfidenceOffsets[kHandStateCount] = {-0.5f, -0.5f, 1.0f, 1.0f, 1.0f};

float hand_state_confidence(HandState state, TrackingConfidence confidence) {
  if (state < 0 || state >= kHandStateCount) return 0.0f;
  // The offsets make truncation yield 0, 1 or 2 before halving. Open (offset 1.0) with low
  // confidence 0 gives trunc(1)·0.5 = 0.5, and with high confidence 1 gives 1. Unknown (offset
  // -0.5) gives trunc(-0.5) or trunc(0.5), which are both 0.
  return std::trunc(static_cast<float>(confidence) + kHandStateConfidenceOffsets[state]) * 0.5f;
}
