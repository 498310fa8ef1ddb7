#include <gtest/gtest.h>

#include <cmath>

#include <Eigen/Geometry>

#include "frames/rotation_math.h"

namespace {

constexpr double kTol = 1e-6;

void expect_quat(Quat q, double x, double y, double z, double w) {
  EXPECT_NEAR(q.x, x, kTol);
  EXPECT_NEAR(q.y, y, kTol);
  EXPECT_NEAR(q.z, z, kTol);
  EXPECT_NEAR(q.w, w, kTol);
}

void expect_values(const double* got, std::initializer_list<double> want, double tol) {
  int i = 0;
  for (double w : want) {
    EXPECT_NEAR(got[i], w, tol) << "value " << i;
    ++i;
  }
}

TEST(RotationMath, RotateToQuatAndEuler) {
  struct Case {
    double rotate[4];
    Quat quat;
    double xyz[3];
  };
  const Case cases[] = {
      {{90, 0, 0, 1}, {0, 0, 0.7071068, 0.7071068}, {0, 0, 90}},
      {{90, 1, 0, 0}, {0.7071068, 0, 0, 0.7071068}, {90, 0, 0}},
      {{90, 0, 0, 5}, {0, 0, 0.7071068, 0.7071068}, {0, 0, 90}},  // axis normalised
      {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}},
      // A zero axis is used as it is: the quaternion is not normalised.
      {{90, 0, 0, 0}, {0, 0, 0, 0.7071068}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate[0]);
    Quat q = quat_from_rotate(c.rotate);
    expect_quat(q, c.quat.x, c.quat.y, c.quat.z, c.quat.w);
    double xyz[3];
    euler_yzx_from_quat(q, xyz);
    expect_values(xyz, {c.xyz[0], c.xyz[1], c.xyz[2]}, 1e-5);
  }
}

TEST(RotationMath, EulerToQuatAndRotate) {
  const double xyz90[3] = {90, 0, 0};
  Quat q = quat_from_euler_yzx(xyz90);
  expect_quat(q, 0.7071068, 0, 0, 0.7071068);
  double rotate[4];
  rotate_from_quat(q, rotate);
  expect_values(rotate, {90, 1, 0, 0}, 1e-5);

  const double xyz[3] = {10, 20, 30};
  q = quat_from_euler_yzx(xyz);
  expect_quat(q, 0.1276794, 0.1893079, 0.2392983, 0.9437144);
  rotate_from_quat(q, rotate);
  expect_values(rotate, {38.63001, 0.3860166, 0.5723394, 0.7234769}, 1e-5);

  // Setting that quaternion afterwards gives the angles back.
  double back[3];
  euler_yzx_from_quat(normalized_if_nonzero(Quat{0.1276794, 0.1893079, 0.2392983, 0.9437144}), back);
  expect_values(back, {10, 20, 30}, 1e-4);
}

TEST(RotationMath, EulerYLiesWithinZeroTo180) {
  // A turn of -30 degrees about Y comes back as X and Z of magnitude 180
  // and Y 150.
  double xyz[3];
  euler_yzx_from_quat(normalized_if_nonzero(Quat{0, -0.2588190, 0, 0.9659258}), xyz);
  EXPECT_NEAR(std::fabs(xyz[0]), 180, 1e-4);
  EXPECT_NEAR(xyz[1], 150, 1e-4);
  EXPECT_NEAR(std::fabs(xyz[2]), 180, 1e-4);
}

TEST(RotationMath, QuatToRotateEdgeCases) {
  double rotate[4];
  // No rotation, whatever the length of w: angle 0 about X.
  for (double w : {1.0, 2.0}) {
    rotate_from_quat(normalized_if_nonzero(Quat{0, 0, 0, w}), rotate);
    expect_values(rotate, {0, 1, 0, 0}, kTol);
  }
  // A negative w gives the shorter angle with the axis negated.
  rotate_from_quat(Quat{0, 0, 0.7071068, -0.7071068}, rotate);
  expect_values(rotate, {90, 0, 0, -1}, 1e-5);
  // The zero quaternion stays zero and converts like no rotation.
  Quat zero = normalized_if_nonzero(Quat{0, 0, 0, 0});
  expect_quat(zero, 0, 0, 0, 0);
  rotate_from_quat(zero, rotate);
  expect_values(rotate, {0, 1, 0, 0}, kTol);
}

TEST(RotationMath, DegreeFactorIsTheHistoricLiteral) {
  EXPECT_EQ(kDegreesToRadians, 0.0174532925199434);
  EXPECT_NE(kDegreesToRadians, M_PI / 180.0);
  EXPECT_EQ(kRadiansToDegrees, 180.0 / M_PI);
}

TEST(RotationMath, HamiltonProductAppliesRightFactorFirst) {
  // 90 degrees about Z, then 90 about X: (1, 0, 0) -> (0, 1, 0) -> (0, 0, 1).
  Quat q = quat_multiply(quat_from_angle_axis(M_PI / 2, 1, 0, 0), quat_from_angle_axis(M_PI / 2, 0, 0, 1));
  Eigen::Vector3d v = Eigen::Quaterniond(q.w, q.x, q.y, q.z) * Eigen::Vector3d(1, 0, 0);
  EXPECT_NEAR(v.x(), 0, kTol);
  EXPECT_NEAR(v.y(), 0, kTol);
  EXPECT_NEAR(v.z(), 1, kTol);
}

TEST(AffineMatrices, NodeMatrixInverseAndLinearPart) {
  // Scale 2 about every axis and translation (1, 2, 3), as a node gives it
  // with a bottom row that must not be trusted.
  const double node[16] = {2, 0, 0, 7, 0, 2, 0, 7, 0, 0, 2, 7, 1, 2, 3, 9};
  float m[16];
  affine_from_node(node, m);
  EXPECT_EQ(m[3], 0.0f);
  EXPECT_EQ(m[7], 0.0f);
  EXPECT_EQ(m[11], 0.0f);
  EXPECT_EQ(m[15], 1.0f);
  EXPECT_EQ(m[12], 1.0f);
  EXPECT_EQ(m[14], 3.0f);

  float inv[16];
  affine_inverse(m, inv);
  const float p[3] = {5, 6, 7};
  float q[3];
  float back[3];
  transform_point(m, p, 1.0f, q);
  EXPECT_FLOAT_EQ(q[0], 11.0f);
  EXPECT_FLOAT_EQ(q[1], 14.0f);
  EXPECT_FLOAT_EQ(q[2], 17.0f);
  transform_point(inv, q, 1.0f, back);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-5);
  EXPECT_EQ(inv[15], 1.0f);

  float lin[16];
  linear_part4(m, lin);
  EXPECT_EQ(lin[12], 0.0f);
  EXPECT_EQ(lin[13], 0.0f);
  EXPECT_EQ(lin[14], 0.0f);
  EXPECT_EQ(lin[15], 1.0f);
  EXPECT_EQ(lin[0], 2.0f);
  float rot[9];
  linear_part3(m, rot);
  EXPECT_EQ(rot[0], 2.0f);
  EXPECT_EQ(rot[4], 2.0f);
  EXPECT_EQ(rot[8], 2.0f);
  EXPECT_EQ(rot[1], 0.0f);
}

TEST(AffineMatrices, HugeNodeValuesNarrowToInfinity) {
  const double node[16] = {1e300, 0, 0, 0, 0, -1e300, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float m[16];
  affine_from_node(node, m);
  EXPECT_TRUE(std::isinf(m[0]) && m[0] > 0);
  EXPECT_TRUE(std::isinf(m[5]) && m[5] < 0);
  EXPECT_EQ(narrow_to_float(1.5), 1.5f);
  EXPECT_TRUE(std::isnan(narrow_to_float(NAN)));
}

}  // namespace
