// The face pose against a computation of its own: a pose built from known
// angles (y, then z, then x; the first in [0, pi], as Eigen's decomposition
// gives it), a scale and a position comes back as those angles in degrees.
#include <gtest/gtest.h>

#include <cmath>

#include "tracking/face_pose.h"

namespace {

struct PoseQuat {
  double w, x, y, z;
};

PoseQuat multiply(const PoseQuat& a, const PoseQuat& b) {
  return PoseQuat{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
              a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

PoseQuat about(double x, double y, double z, double radians) {
  const double s = std::sin(radians / 2);
  return PoseQuat{std::cos(radians / 2), x * s, y * s, z * s};
}

TEST(FacePose, AnglesScaleAndPositionOfAKnownPose) {
  const double kPi = 3.14159265358979323846;
  struct Case {
    double a, b, c;  // about y, z, x
    float scale;
  };
  const Case cases[] = {{0.3, 0.2, -0.4, 1.0f}, {2.5, -0.6, 1.1, 0.98f}, {1.0, 0.0, 0.0, 1.5f},
                        {0.0, 0.4, 0.7, 1.0f},  {kPi - 0.1, 0.3, -2.0, 1.02f}};
  // Metres to millimetres, and a shift.
  float unit[16] = {1000, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 1000, 0, 5, -7, 11, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    const PoseQuat q = multiply(multiply(about(0, 1, 0, c.a), about(0, 0, 1, c.b)), about(1, 0, 0, c.c));
    const Vector4 v{static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                    static_cast<float>(q.w)};
    const CameraSpacePoint p{0.25f, -0.5f, 2.0f};
    for (bool flip : {false, true}) {
      const FacePose pose = face_pose(unit, p, v, c.scale, flip);
      const double sign = flip ? -1.0 : 1.0;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(pose.scale[k], 1000.0 * c.scale, 0.05);
      EXPECT_NEAR(pose.rotation[0], c.c * 180 / kPi, 2e-3);
      EXPECT_NEAR(pose.rotation[1], sign * c.a * 180 / kPi, 2e-3);
      EXPECT_NEAR(pose.rotation[2], sign * c.b * 180 / kPi, 2e-3);
      EXPECT_NEAR(pose.position[0], sign * (250.0 + 5), 1e-2);
      EXPECT_NEAR(pose.position[1], -500.0 - 7, 1e-2);
      EXPECT_NEAR(pose.position[2], 2000.0 + 11, 1e-2);
    }
  }
}

TEST(FacePose, IdentityGivesUnitScaleAndNoRotation) {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const FacePose pose = face_pose(identity, CameraSpacePoint{0, 0, 1}, Vector4{0, 0, 0, 1}, 1.0f, false);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(pose.scale[k], 1.0f);
    EXPECT_FLOAT_EQ(pose.rotation[k], 0.0f);
  }
  EXPECT_FLOAT_EQ(pose.position[2], 1.0f);
}

}  // namespace
