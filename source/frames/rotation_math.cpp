/*
 * Converts rotations between angle-axis, quaternion and Y-Z-X Euler forms, using Eigen for
 * products and decompositions. It also derives float32 matrices from a node's doubles:
 * affine_from_node builds the column-major matrix, linear_part3 and linear_part4 drop its
 * translation, affine_inverse inverts it, and transform_point applies any of them.
 */
#include "frames/rotation_math.h"

#include <cmath>

#include <Eigen/Geometry>

#include "frames/float_narrowing.h"

namespace {

// Eigen's constructor takes w first, while Quat stores x y z w.
Eigen::Quaterniond to_eigen(Quat q) { return Eigen::Quaterniond(q.w, q.x, q.y, q.z); }
Quat from_eigen(const Eigen::Quaterniond& q) { return {q.x(), q.y(), q.z(), q.w()}; }

}  // namespace

Quat normalized_if_nonzero(Quat q) {
  double n2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // The negated test leaves both a zero length and a NaN length unchanged.
  if (!(n2 > 0.0)) return q;
  double n = std::sqrt(n2);
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

Quat quat_multiply(Quat a, Quat b) { return from_eigen(to_eigen(a) * to_eigen(b)); }

Quat quat_from_angle_axis(double angle, double ax, double ay, double az) {
  // Half-angle form: 90 degrees about Z (pi/2 radians) gives h = pi/4 and the quaternion 0 0
  // 0.7071 0.7071.
  double h = angle * 0.5;
  double s = std::sin(h);
  return {s * ax, s * ay, s * az, std::cos(h)};
}

Quat quat_from_rotate(const double rotate[4]) {
  double ax = rotate[1], ay = rotate[2], az = rotate[3];
  double n2 = ax * ax + ay * ay + az * az;
  if (n2 > 0.0) {
    // For example, axis 0 0 2 becomes 0 0 1, so only the angle decides the result.
    double n = std::sqrt(n2);
    ax /= n;
    ay /= n;
    az /= n;
  }
  return quat_from_angle_axis(rotate[0] * kDegreesToRadians, ax, ay, az);
}

void rotate_from_quat(Quat q, double rotate[4]) {
  Eigen::AngleAxisd aa(to_eigen(q));
  rotate[0] = aa.angle() * kRadiansToDegrees;
  rotate[1] = aa.axis().x();
  rotate[2] = aa.axis().y();
  rotate[3] = aa.axis().z();
}

void euler_yzx_from_quat(Quat q, double xyz[3]) {
  Eigen::Matrix3d r = to_eigen(q).toRotationMatrix();
  // eulerAngles(1, 2, 0) returns the angles about Y, Z and X in that order, and they are reordered
  // into x y z.
  Eigen::Vector3d yzx = r.eulerAngles(1, 2, 0);
  xyz[0] = yzx[2] * kRadiansToDegrees;
  xyz[1] = yzx[0] * kRadiansToDegrees;
  xyz[2] = yzx[1] * kRadiansToDegrees;
}

Quat quat_from_euler_yzx(const double xyz[3]) {
  Quat qx = quat_from_angle_axis(xyz[0] * kDegreesToRadians, 1.0, 0.0, 0.0);
  Quat qy = quat_from_angle_axis(xyz[1] * kDegreesToRadians, 0.0, 1.0, 0.0);
  Quat qz = quat_from_angle_axis(xyz[2] * kDegreesToRadians, 0.0, 0.0, 1.0);
  // The product qy x qz x qx applies the X rotation first, then Z, then Y.
  return normalized_if_nonzero(quat_multiply(quat_multiply(qy, qz), qx));
}

void affine_from_node(const double node[16], float out[16]) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) out[4 * c + r] = narrow_to_float(node[4 * c + r]);
    // Only row 3 is forced: columns 0 to 2 get 0 there, and the translation column gets 1.
    out[4 * c + 3] = c == 3 ? 1.0f : 0.0f;
  }
}

void linear_part3(const float m[16], float out[9]) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) out[3 * c + r] = m[4 * c + r];
}

void linear_part4(const float m[16], float out[16]) {
  for (int i = 0; i < 12; ++i) out[i] = m[i];
  out[12] = 0.0f;
  out[13] = 0.0f;
  out[14] = 0.0f;
  out[15] = 1.0f;
}

void affine_inverse(const float m[16], float out[16]) {
  // Worked in double: in float the cofactors of a linear part scaled past
  // about 1e19 overflow, and a determinant past the range turns the whole
  // inverse into zeros.
  const Eigen::Matrix4d src = Eigen::Map<const Eigen::Matrix4f>(m).cast<double>();
  const Eigen::Matrix3d inv = src.topLeftCorner<3, 3>().inverse();
  const Eigen::Vector3d t = -(inv * src.topRightCorner<3, 1>());
  Eigen::Matrix4d whole = Eigen::Matrix4d::Identity();
  whole.topLeftCorner<3, 3>() = inv;
  whole.topRightCorner<3, 1>() = t;
  for (int i = 0; i < 16; ++i) out[i] = narrow_to_float(whole.data()[i]);
}

void transform_point(const float m[16], const float in[3], float w, float out[3]) {
  // With w = 1 the translation column applies; with w = 0 only the linear part does.
  for (int r = 0; r < 3; ++r) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * w;
}
