/*
 * Turns the sensor's absolute joint orientations into the form the skeleton messages send.
 * Absolute formats pass every joint that has children through the world rotation and copy it to
 * its leaves. Hierarchical formats make each joint relative to its parent, set the leaves to
 * identity and apply the world rotation to the root alone.
 */
#include "tracking/joint_orientations.h"

#include <Eigen/Geometry>

#include "frames/world_transform.h"
#include "object/max_jit_tz_orvane.h"
#include "tracking/skeleton_tables.h"

namespace {

// Eigen takes the quaternion as w, x, y, z, whereas Vector4 lists w last.
Eigen::Quaternionf quaternion_of(const Vector4& v) { return Eigen::Quaternionf(v.w, v.x, v.y, v.z); }

Vector4 vector4_of(const Eigen::Quaternionf& q) { return Vector4{q.x(), q.y(), q.z(), q.w()}; }

// quat(W R(q)): nothing is normalised, so a world scale stays in the result.
Vector4 through_world(const Eigen::Matrix3f& world, const Vector4& v) {
  const Eigen::Matrix3f rotated = world * quaternion_of(v).toRotationMatrix();
  return vector4_of(Eigen::Quaternionf(rotated));
}

void hierarchical(const Eigen::Matrix3f& world, JointOrientation* o) {
  // From the last joint with children back to the second: each parent still
  // holds its absolute orientation when its children are made relative.
  for (int i = kJointsWithChildrenCount - 1; i >= 1; --i) {
    const int j = kJointsWithChildren[i];
    const Eigen::Quaternionf parent = quaternion_of(o[kJointParents[j]].Orientation);
    // Going backwards matters: had a parent been made relative first, its child would be divided
    // by a relative orientation.
    o[j].Orientation = vector4_of(parent.conjugate() * quaternion_of(o[j].Orientation));
  }
  for (int leaf : kLeafJoints) o[leaf].Orientation = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
  // The root is converted only after the loop, which still needs its absolute orientation for its
  // direct children.
  o[0].Orientation = through_world(world, o[0].Orientation);
}

void absolute(const Eigen::Matrix3f& world, JointOrientation* o) {
  for (int j : kJointsWithChildren) o[j].Orientation = through_world(world, o[j].Orientation);
  // Leaves copy their parent's orientation after the parent has already been converted by the line
  // above.
  for (int leaf : kLeafJoints) o[leaf].Orientation = o[kJointParents[leaf]].Orientation;
}

}  // namespace

void convert_joint_orientations(int format, const float worldrotation[9], JointOrientation* orientations) {
  if (!orientations || !worldrotation) return;
  const Eigen::Matrix3f world = Eigen::Map<const Eigen::Matrix3f>(worldrotation);
  // Any other value of format, including an unknown one, gets the absolute conversion.
  if (format == kOrientQuatHierarchical || format == kOrientMatrixHierarchical) {
    hierarchical(world, orientations);
  } else {
    absolute(world, orientations);
  }
}

void max_jit_tz_orvane_convert_orientations(t_max_jit_tz_orvane* x, JointOrientation* orientations) {
  if (!x || !x->jitob || !x->jitob->xform) return;
  convert_joint_orientations(x->orientformat, x->jitob->xform->worldrotation, orientations);
}

void orientation_matrix(const Vector4& q, float out[16]) {
  Eigen::Map<Eigen::Matrix4f> m(out);
  // Identity first leaves a zero translation column and the bottom row 0 0 0 1.
  m.setIdentity();
  m.topLeftCorner<3, 3>() = quaternion_of(q).toRotationMatrix();
}
