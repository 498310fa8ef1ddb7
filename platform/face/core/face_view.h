// What the face runtime sees of one person's face at one moment: computed
// from the head joint the scene gives and the person's expression.
#pragma once

#include "kinect/face.h"
#include "runtime_state.h"

namespace tzface {

struct FaceView {
  bool visible = false;  // tracked, in front of the sensor, yaw within the limit
  Vector4 rotation{0, 0, 0, 1};
  RectI colorbox{};
  RectI irbox{};
  PointF colorpoints[5]{};
  PointF irpoints[5]{};
  DetectionResult properties[8]{};
  CameraSpacePoint pivot{};
  float animunits[FaceShapeAnimations_Count]{};
};

FaceView view_face(const SlotTruth& truth);

// Camera point to image pixels with the sensor's camera model ((-1, -1)
// behind the camera).
PointF project_to_color(const CameraSpacePoint& p);
PointF project_to_infrared(const CameraSpacePoint& p);

// p turned by the unit quaternion q.
CameraSpacePoint rotate(const Vector4& q, const CameraSpacePoint& p);

}  // namespace tzface
