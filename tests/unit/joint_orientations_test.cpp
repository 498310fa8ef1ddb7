// Joint orientations as the skeleton messages send them, checked in double
// precision against the world transform built from the attributes alone,
// and the hand-state confidences.
#include <Eigen/Geometry>

#include <cmath>

#include "skeleton_fixture.h"
#include "tracking/skeleton_messages.h"
#include "tracking/skeleton_tables.h"

namespace {

// Vector4 holds x, y, z, w, but this Eigen constructor takes w first.
Eigen::Quaterniond quat(const Vector4& v) { return Eigen::Quaterniond(v.w, v.x, v.y, v.z); }

class JointOrientations : public SkeletonFixture {};

TEST_F(JointOrientations, FourFormsAgainstAnIndependentComputation) {
  const double euler[3] = {10, 20, 30};
  const double scale[3] = {2, 1.5, 0.5};
  send("rotatexyz", {euler[0], euler[1], euler[2]});
  send("scale", {scale[0], scale[1], scale[2]});
  send("position", {0.5, 0, -1});
  box->skeleton = 2;
  open();
  fakes::FakeBody* b = body(0);
  for (int k = 0; k < JointType_Count; ++k) {
    // The angle and axis both vary with k, so each joint gets a distinct rotation and a joint sent
    // under the wrong name would fail.
    Eigen::Quaterniond q(Eigen::AngleAxisd(0.1 * k + 0.2, Eigen::Vector3d(1, 0.5 * k, -0.3).normalized()));
    // Stored as floats in x, y, z, w order, which is why the checks below allow 1e-4.
    b->orientations[k].Orientation = {float(q.x()), float(q.y()), float(q.z()), float(q.w())};
  }

  // The world's linear part: rotation as Ry Rz Rx of the Euler angles, then scale.
  const double rad = M_PI / 180.0;
  // The expected orientations use only this linear part, so the position attribute does not enter
  // them.
  const Eigen::Matrix3d world =
      (Eigen::AngleAxisd(euler[1] * rad, Eigen::Vector3d::UnitY()) * Eigen::AngleAxisd(euler[2] * rad, Eigen::Vector3d::UnitZ()) *
       Eigen::AngleAxisd(euler[0] * rad, Eigen::Vector3d::UnitX()))
          .toRotationMatrix() *
      Eigen::Vector3d(scale[0], scale[1], scale[2]).asDiagonal();
  // Applies the world's linear part to a joint rotation and reads the product back as a
  // quaternion.
  auto through_world = [&](const Eigen::Quaterniond& q) { return Eigen::Quaterniond(Eigen::Matrix3d(world * q.toRotationMatrix())); };

  Eigen::Quaterniond absolute[JointType_Count];
  Eigen::Quaterniond hierarchical[JointType_Count];
  for (int j : kJointsWithChildren) {
    const Eigen::Quaterniond q = quat(b->orientations[j].Orientation);
    absolute[j] = through_world(q);
    // The hierarchical form is the parent's inverse times the child, taken in sensor space without
    // the world transform.
    hierarchical[j] = quat(b->orientations[kJointParents[j]].Orientation).conjugate() * q;
  }
  // The root has no parent, so its hierarchical form is its absolute one.
  hierarchical[0] = absolute[0];
  // A leaf joint repeats its parent's absolute orientation and has an identity hierarchical one.
  for (int leaf : kLeafJoints) {
    absolute[leaf] = absolute[kJointParents[leaf]];
    hierarchical[leaf] = Eigen::Quaterniond::Identity();
  }

  for (int format = 0; format < 4; ++format) {
    SCOPED_TRACE(format);
    box->orientformat = static_cast<char>(format);
    // The joints are rebuilt after each orientformat change, and earlier messages are cleared so
    // the search below only finds this pass's output.
    refresh_joints(0, b);
    messages.clear();
    max_jit_tz_orvane_output_skeletons(box, 0);
    // Formats 1 and 3 send absolute orientations and 0 and 2 send hierarchical ones; below 2 each
    // is a quaternion, otherwise a 4x4 matrix.
    const Eigen::Quaterniond* want = (format == 1 || format == 3) ? absolute : hierarchical;
    for (int k = 0; k < JointType_Count; ++k) {
      SCOPED_TRACE(kJointNames[k]);
      const Captured* c = nullptr;
      for (const Captured& m : messages)
        if (m.selector == std::string("/skel/1/") + kJointNames[k]) c = &m;
      ASSERT_NE(c, nullptr);
      const Eigen::Quaterniond& q = want[k];
      if (format < 2) {
        // Eight atoms, with the quaternion in atoms 4 to 7 in x, y, z, w order; the first four are
        // not checked here.
        ASSERT_EQ(c->atoms.size(), 8u);
        EXPECT_NEAR(c->f(4), q.x(), 1e-4);
        EXPECT_NEAR(c->f(5), q.y(), 1e-4);
        EXPECT_NEAR(c->f(6), q.z(), 1e-4);
        EXPECT_NEAR(c->f(7), q.w(), 1e-4);
      } else {
        ASSERT_EQ(c->atoms.size(), 20u);
        const double x = q.x(), y = q.y(), z = q.z(), w = q.w();
        // The unit quaternion's rotation matrix in column-major order with no translation: the
        // first four entries are the first column, R00, R10, R20, 0.
        const double r[16] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0,
                              2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0,
                              2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0,
                              0, 0, 0, 1};
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(c->f(4 + i), r[i], 1e-4) << "entry " << i;
      }
    }
  }
}

TEST(HandStateConfidence, ByStateAndConfidence) {
  struct Case {
    HandState state;
    TrackingConfidence confidence;
    float want;
  };
  // Open, closed and lasso give 0.5 at confidence 0 and 1.0 at confidence 1; unknown, not-tracked
  // and out-of-range states (7, -1) give 0.
  const Case cases[] = {{HandState_Unknown, 0, 0.0f},  {HandState_Unknown, 1, 0.0f}, {HandState_NotTracked, 1, 0.0f},
                        {HandState_Open, 0, 0.5f},     {HandState_Open, 1, 1.0f},    {HandState_Closed, 0, 0.5f},
                        {HandState_Lasso, 1, 1.0f},    {7, 1, 0.0f},                 {-1, 1, 0.0f}};
  for (const Case& c : cases) EXPECT_EQ(hand_state_confidence(c.state, c.confidence), c.want) << c.state;
}

}  // namespace
