// Conversions between the three ways a rotation is given (angle and axis,
// quaternion, Euler angles about Y, Z then X), and the float32 matrices
// derived from the world transform. Pure arithmetic, no host.
#pragma once

#include "frames/float_narrowing.h"

// Degrees to radians as the rotation attributes have always converted them
// (differs from pi/180 in the sixteenth digit), and radians to degrees.
constexpr double kDegreesToRadians = 0.0174532925199434;
constexpr double kRadiansToDegrees = 57.29577951308232;

// A quaternion x y z w (vector part first, as the attributes hold it).
struct Quat {
  double x;
  double y;
  double z;
  double w;
};

constexpr Quat kIdentityQuat = {0.0, 0.0, 0.0, 1.0};

// The quaternion scaled to length 1; left as it is when its length is 0.
Quat normalized_if_nonzero(Quat q);
// Hamilton product a x b: applied to a vector, b acts first.
Quat quat_multiply(Quat a, Quat b);
// From angle (radians) and axis, the axis used as given.
Quat quat_from_angle_axis(double angle, double ax, double ay, double az);

// `rotate` (angle in degrees, axis x y z) to a quaternion. A non-zero axis is
// normalised for the computation; a zero axis is used as it is, which gives
// a quaternion of length below 1.
Quat quat_from_rotate(const double rotate[4]);
// Quaternion to `rotate`: angle 2 atan2(|v|, |w|) in degrees and the unit
// vector part, negated when w < 0; a zero vector part gives 0 about X.
void rotate_from_quat(Quat q, double rotate[4]);
// Euler angles (degrees about X, Y, Z) of R = Ry(b) Rz(c) Rx(a), with b in
// 0..180 and a, c in -180..180, from the quaternion's rotation matrix.
void euler_yzx_from_quat(Quat q, double xyz[3]);
// q(Y) q(Z) q(X) from Euler angles in degrees, normalised.
Quat quat_from_euler_yzx(const double xyz[3]);

// Column-major 4 x 4 (index 4c + r) from a node's 16 doubles: rows 0 to 2
// narrowed to float32, the bottom row set to 0 0 0 1.
void affine_from_node(const double node[16], float out[16]);
// The upper-left 3 x 3 (column-major, index 3c + r).
void linear_part3(const float m[16], float out[9]);
// `m` with its translation column set to 0 0 0 1.
void linear_part4(const float m[16], float out[16]);
// Affine inverse, stored in float32 (worked in double; a value beyond the
// float range becomes an infinity): the linear part inverted, translation
// -(inverted linear part) x translation, bottom row 0 0 0 1.
void affine_inverse(const float m[16], float out[16]);
// The first three components of m x (x, y, z, w).
void transform_point(const float m[16], const float in[3], float w, float out[3]);
