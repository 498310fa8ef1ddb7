// The scene's people as the sensor sees them: real handedness (the right
// side at +X facing the sensor, yaw to the person's own left) and arms that
// reach towards where the person faces at every raise.
#include <gtest/gtest.h>

#include <cmath>

#include "tzsim/scene.h"

namespace {

using tzsim::scene::Side;

struct ScenePeople : ::testing::Test {
  void SetUp() override { tzsim::scene::reset(); }
  void TearDown() override { tzsim::scene::reset(); }

  static CameraSpacePoint joint(JointType k) {
    const auto snap = tzsim::scene::snapshot_at(1000);
    return snap->bodies[0].joints[k].Position;
  }
};

TEST_F(ScenePeople, FacingTheSensorTheRightSideIsAtPlusXAndYawTurnsToTheLeft) {
  ASSERT_TRUE(tzsim::scene::enter(1, 0, 2.5, 0));
  for (JointType k : {JointType_ShoulderRight, JointType_HandRight, JointType_HipRight, JointType_FootRight})
    EXPECT_GT(joint(k).X, 0.05f) << k;
  for (JointType k : {JointType_ShoulderLeft, JointType_HandLeft, JointType_HipLeft, JointType_FootLeft})
    EXPECT_LT(joint(k).X, -0.05f) << k;
  // Turned 90 degrees to their own left, they face -X: the right shoulder
  // comes towards the sensor, and the feet point to -X.
  ASSERT_TRUE(tzsim::scene::set_yaw(1, 90));
  EXPECT_LT(joint(JointType_ShoulderRight).Z, joint(JointType_ShoulderLeft).Z - 0.3f);
  EXPECT_LT(joint(JointType_FootLeft).X, joint(JointType_AnkleLeft).X - 0.05f);
  // The head turned to the left and leaning to the right follow the person.
  ASSERT_TRUE(tzsim::scene::set_yaw(1, 0));
  ASSERT_TRUE(tzsim::scene::set_lean(1, 0.5, 0));
  EXPECT_GT(joint(JointType_Head).X, 0.1f);
  ASSERT_TRUE(tzsim::scene::set_lean(1, 0, 0.5));
  EXPECT_LT(joint(JointType_Head).Z, joint(JointType_SpineBase).Z - 0.1f);
}

// The hand relative to the shoulder, in the person's own axes facing the
// sensor (right = +X, up = +Y, forward = -Z): one arm length of 0.61 m,
// raised sideways by `raise` and turned by `forward` towards the front.
TEST_F(ScenePeople, ForwardTurnsTheArmTowardsTheSensorAtEveryRaise) {
  ASSERT_TRUE(tzsim::scene::enter(1, 0, 2.5, 0));
  const double r = 0.61;
  struct Case {
    double raise, forward;
    double right, up, ahead;  // the hand from the shoulder, metres
  } cases[] = {
      {0, 0, 0, -r, 0},
      {0, 30, 0, -r * 0.866, r * 0.5},
      {0, 90, 0, 0, r},
      {90, 0, r, 0, 0},
      {90, 30, r * 0.866, 0, r * 0.5},
      {90, 90, 0, 0, r},
      {150, 0, r * 0.5, r * 0.866, 0},
      {150, 30, r * 0.5 * 0.866, r * 0.866 * 0.866, r * 0.5},
      {150, 90, 0, 0, r},
      {150, -30, r * 0.5 * 0.866, r * 0.866 * 0.866, -r * 0.5},
  };
  for (const Case& c : cases) {
    for (Side side : {Side::Right, Side::Left}) {
      const bool right = side == Side::Right;
      SCOPED_TRACE(std::string(right ? "right " : "left ") + std::to_string(c.raise) + " " + std::to_string(c.forward));
      ASSERT_TRUE(tzsim::scene::set_arm(1, side, c.raise, c.forward));
      const CameraSpacePoint s = joint(right ? JointType_ShoulderRight : JointType_ShoulderLeft);
      const CameraSpacePoint h = joint(right ? JointType_HandRight : JointType_HandLeft);
      EXPECT_NEAR(h.X - s.X, right ? c.right : -c.right, 0.01);
      EXPECT_NEAR(h.Y - s.Y, c.up, 0.01);
      EXPECT_NEAR(s.Z - h.Z, c.ahead, 0.01);
    }
  }
}

}  // namespace
