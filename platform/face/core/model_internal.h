// What the high-definition objects share: the state an alignment carries
// and where the head's pivot lies in the model's frame.
#pragma once

#include "kinect/face.h"

namespace tzface {

struct AlignmentState {
  CameraSpacePoint pivot{};
  Vector4 orientation{0, 0, 0, 1};
  float animunits[FaceShapeAnimations_Count] = {};
};

// The pivot in the model's frame: in the neck, behind the face.
extern const CameraSpacePoint kPivotOffset;

// The state of an alignment this runtime made; null for any other.
AlignmentState* alignment_state(IFaceAlignment* alignment);

}  // namespace tzface
