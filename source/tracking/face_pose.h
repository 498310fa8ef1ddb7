// The head pose of a face message: where the head is in world space and how
// it is turned, from a camera-space point, a rotation quaternion and the
// face model's scale.
#pragma once

#include "tz_kinect.h"

struct FacePose {
  float scale[3];     // the transform's scale along its own axes
  float rotation[3];  // degrees about x, y, z
  float position[3];  // world space, output unit
};

// T = U · Translation(position) · Rotation(q, not normalised) · scale, in
// float32, with U the column-major camera-metres-to-world matrix. The
// rotation comes from T's polar decomposition as Euler angles on the axes
// y, z, x; with `flip` the y and z angles and the x position change sign.
FacePose face_pose(const float unitmatrix[16], const CameraSpacePoint& position, const Vector4& q, float scale,
                   bool flip);
