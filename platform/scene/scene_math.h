// Small vector and rotation helpers of the scene.
#pragma once

#include <cmath>

#include "tzsim/scene.h"

// Beside Vec3, so that argument-dependent lookup finds them everywhere.
namespace tzsim {
namespace scene {

// The operators and helpers build a new Vec3 component by component and leave their arguments
// unchanged.
inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
// A zero-length input has no direction, so the up axis {0, 1, 0} is returned instead of dividing
// by zero. For example, {3, 0, 4} has length 5 and gives {0.6, 0, 0.8}.
inline Vec3 normalised(const Vec3& a) {
  double l = length(a);
  return l > 0 ? a * (1.0 / l) : Vec3{0, 1, 0};
}

}  // namespace scene
}  // namespace tzsim

namespace tzscene {

using tzsim::scene::Vec3;
using tzsim::scene::cross;
using tzsim::scene::dot;
using tzsim::scene::length;
using tzsim::scene::normalised;

constexpr double kPi = 3.14159265358979323846;
inline double radians(double degrees) { return degrees * kPi / 180.0; }

// A rotation as a 3x3 matrix whose columns are the rotated unit axes.
struct Rotation {
  Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  // This multiplies the matrix by v as a sum of columns weighted by v's components, so apply({1,
  // 0, 0}) returns column x.
  Vec3 apply(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
  // Dotting with each column multiplies by the transpose, which is the inverse only while the
  // three columns stay orthonormal.
  Vec3 apply_inverse(const Vec3& v) const { return {dot(x, v), dot(y, v), dot(z, v)}; }
  // This rotation is applied first and outer second, so r.then(o).apply(v) equals
  // o.apply(r.apply(v)).
  Rotation then(const Rotation& outer) const { return {outer.apply(x), outer.apply(y), outer.apply(z)}; }
};

inline Rotation about_x(double radians_) {
  double c = std::cos(radians_), s = std::sin(radians_);
  // The columns are the turned axes. For an angle of 90 degrees, y goes to (0, 0, 1).
  return {{1, 0, 0}, {0, c, s}, {0, -s, c}};
}
inline Rotation about_y(double radians_) {
  double c = std::cos(radians_), s = std::sin(radians_);
  // For an angle of 90 degrees, x goes to (0, 0, -1) and z goes to (1, 0, 0).
  return {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
}
inline Rotation about_z(double radians_) {
  double c = std::cos(radians_), s = std::sin(radians_);
  // For an angle of 90 degrees, x goes to (0, 1, 0).
  return {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
}

// The unit quaternion (x, y, z, w) of a rotation, w >= 0.
inline Vector4 quaternion(const Rotation& r) {
  // Entries are named mRC, for row R and column C, so column x holds m00, m10 and m20.
  double m00 = r.x.x, m11 = r.y.y, m22 = r.z.z;
  double m01 = r.y.x, m02 = r.z.x, m10 = r.x.y, m12 = r.z.y, m20 = r.x.z, m21 = r.y.z;
  double w, x, y, z;
  double trace = m00 + m11 + m22;
  // The branch divides by the largest of w, x, y or z, which keeps s away from zero. The identity
  // has trace 3, giving s = 4, w = 1 and x = y = z = 0. A half turn about x has diagonal (1, -1,
  // -1), so it takes the m00 branch with s = 4, giving x = 1 and w = 0.
  if (trace > 0) {
    double s = std::sqrt(trace + 1.0) * 2;
    w = 0.25 * s;
    x = (m21 - m12) / s;
    y = (m02 - m20) / s;
    z = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
    w = (m21 - m12) / s;
    x = 0.25 * s;
    y = (m01 + m10) / s;
    z = (m02 + m20) / s;
  } else if (m11 > m22) {
    double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
    w = (m02 - m20) / s;
    x = (m01 + m10) / s;
    y = 0.25 * s;
    z = (m12 + m21) / s;
  } else {
    double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
    w = (m10 - m01) / s;
    x = (m02 + m20) / s;
    y = (m12 + m21) / s;
    z = 0.25 * s;
  }
  // q and -q give the same rotation, so negating all four components makes w non-negative without
  // changing the result.
  if (w < 0) {
    w = -w;
    x = -x;
    y = -y;
    z = -z;
  }
  return Vector4{float(x), float(y), float(z), float(w)};
}

}  // namespace tzscene
