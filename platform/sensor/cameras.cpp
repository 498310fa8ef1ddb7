/*
 * Converts between camera-space points, depth pixel positions and colour pixel positions.
 * camera_to_depth_pixel applies the depth camera's radial distortion to the normalised point, and
 * depth_pixel_to_ray inverts it numerically, so the two agree. The colour mapping is a plain
 * pinhole shifted along X. Each function returns false rather than hand back non-finite positions.
 */
#include "cameras.h"

#include <cmath>

namespace tzsensor {

namespace {

// Focal lengths must be finite and nonzero because depth_pixel_to_ray divides by them.
bool usable(const CameraIntrinsics& ci) {
  return std::isfinite(ci.FocalLengthX) && std::isfinite(ci.FocalLengthY) && ci.FocalLengthX != 0 &&
         ci.FocalLengthY != 0 && std::isfinite(ci.PrincipalPointX) && std::isfinite(ci.PrincipalPointY);
}

// The factor 1 + k2·r² + k4·r⁴ + k6·r⁶ in Horner form, with r2 the squared radius; r2 = 0 gives 1.
double distortion(const CameraIntrinsics& ci, double r2) {
  return 1 + r2 * (ci.RadialDistortionSecondOrder +
                   r2 * (ci.RadialDistortionFourthOrder + r2 * double(ci.RadialDistortionSixthOrder)));
}

}  // namespace

bool camera_to_depth_pixel(const CameraIntrinsics& ci, double x, double y, double z, double& column, double& row) {
  // Written as !(z > 0) so that a NaN depth is rejected as well.
  if (!usable(ci) || !(z > 0)) return false;
  double xu = x / z, yu = y / z;
  double f = distortion(ci, xu * xu + yu * yu);
  column = ci.PrincipalPointX + ci.FocalLengthX * (xu * f);
  row = ci.PrincipalPointY - ci.FocalLengthY * (yu * f);
  return std::isfinite(column) && std::isfinite(row);
}

bool depth_pixel_to_ray(const CameraIntrinsics& ci, double column, double row, double& tx, double& ty) {
  if (!usable(ci)) return false;
  double xd = (column - ci.PrincipalPointX) / ci.FocalLengthX;
  double yd = (ci.PrincipalPointY - row) / ci.FocalLengthY;
  double rd = std::sqrt(xd * xd + yd * yd);
  // Newton's method on the distorted radius, as the camera table does.
  double r = rd;
  // Solves r·f(r²) = rd for r, where slope is its derivative 1 + 3k2·r² + 5k4·r⁴ + 7k6·r⁶. At the
  // principal point rd is 0, the loop is skipped, the scale is 1 and the ray is (0, 0).
  for (int i = 0; i < 20 && rd > 0; ++i) {
    double r2 = r * r;
    double slope = 1 + r2 * (3 * ci.RadialDistortionSecondOrder +
                             r2 * (5 * ci.RadialDistortionFourthOrder + r2 * 7 * double(ci.RadialDistortionSixthOrder)));
    if (!(std::fabs(slope) > 1e-9)) break;
    double step = (r * distortion(ci, r2) - rd) / slope;
    r -= step;
    if (!(std::fabs(step) > 1e-12)) break;
  }
  double scale = rd > 0 ? r / rd : 1.0;
  tx = xd * scale;
  ty = yd * scale;
  return std::isfinite(tx) && std::isfinite(ty);
}

bool camera_to_color_pixel(double x, double y, double z, double& column, double& row) {
  if (!(z > 0)) return false;
  column = kColorCenterX + kColorFocal * ((x - kColorOffsetX) / z);
  row = kColorCenterY - kColorFocal * (y / z);
  return std::isfinite(column) && std::isfinite(row);
}

}  // namespace tzsensor
