// Joint orientations as the skeleton messages send them: relative to the
// parent joint (the world rotation on the root alone) or absolute (each
// joint through the world rotation), and the 4 x 4 matrix form.
#pragma once

#include "kinect/frames.h"

struct t_max_jit_tz_orvane;

enum OrientFormat { kOrientQuatHierarchical = 0, kOrientQuatAbsolute = 1, kOrientMatrixHierarchical = 2,
                    kOrientMatrixAbsolute = 3 };

// Converts the 25 orientations in place by `format`, with `worldrotation`
// the column-major 3 x 3 world rotation (which carries the world scale).
void convert_joint_orientations(int format, const float worldrotation[9], JointOrientation* orientations);
// The same with the wrapper's `orientformat` and its Jitter object's world
// rotation.
void max_jit_tz_orvane_convert_orientations(t_max_jit_tz_orvane* x, JointOrientation* orientations);
// Column-major 4 x 4 of the quaternion's rotation matrix, not normalised.
void orientation_matrix(const Vector4& q, float out[16]);
