/*
 * Builds a head pose by composing the world matrix with the head's translation, quaternion
 * rotation and uniform scale, then splitting that composite back into per-axis scale, Euler angles
 * in degrees and a world position; `flip` mirrors the result across the x axis.
 */
#include "tracking/face_pose.h"

#include <Eigen/Geometry>

FacePose face_pose(const float unitmatrix[16], const CameraSpacePoint& position, const Vector4& q, float scale,
                   bool flip) {
  Eigen::Affine3f t;
  t.matrix() = Eigen::Map<const Eigen::Matrix4f>(unitmatrix);
  // Eigen's translate, rotate and scale each multiply on the right, so the steps apply in the
  // order U · T · R · S.
  t.translate(Eigen::Vector3f(position.X, position.Y, position.Z));
  const Eigen::Matrix3f rotation = Eigen::Quaternionf(q.w, q.x, q.y, q.z).toRotationMatrix();
  t.rotate(rotation);
  t.scale(scale);

  Eigen::Matrix3f r;
  Eigen::Matrix3f s;
  // Polar decomposition: r is the pure rotation, s the symmetric stretch, of which only the
  // diagonal is kept.
  t.computeRotationScaling(&r, &s);
  const Eigen::Vector3f angles = r.eulerAngles(1, 2, 0);
  constexpr float kDegrees = 57.29578f;

  FacePose pose;
  pose.scale[0] = s(0, 0);
  pose.scale[1] = s(1, 1);
  pose.scale[2] = s(2, 2);
  // Eigen returns the angles in the order y, z, x, so they are reordered into x, y, z.
  pose.rotation[0] = angles[2] * kDegrees;
  pose.rotation[1] = angles[0] * kDegrees;
  pose.rotation[2] = angles[1] * kDegrees;
  const Eigen::Vector3f where = t.translation();
  pose.position[0] = where.x();
  pose.position[1] = where.y();
  pose.position[2] = where.z();
  if (flip) {
    pose.rotation[1] = -pose.rotation[1];
    pose.rotation[2] = -pose.rotation[2];
    pose.position[0] = -pose.position[0];
  }
  return pose;
}
