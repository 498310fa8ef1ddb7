#include "camera_table.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "device.h"

namespace tzsensor {

namespace {

struct Distortion {
  double k2, k4, k6;
  // Distorted radius of an undistorted radius r, and its derivative.
  double radius(double r) const {
    double r2 = r * r;
    return r * (1 + r2 * (k2 + r2 * (k4 + r2 * k6)));
  }
  double slope(double r) const {
    double r2 = r * r;
    return 1 + r2 * (3 * k2 + r2 * (5 * k4 + r2 * 7 * k6));
  }
};

// The undistorted radius whose distorted radius is `rd`, by Newton's
// method from rd itself; lenses of this kind distort little, so a handful
// of steps suffice.
double undistort_radius(const Distortion& d, double rd) {
  double r = rd;
  for (int i = 0; i < 20; ++i) {
    double slope = d.slope(r);
    if (!(std::fabs(slope) > 1e-9)) break;
    double step = (d.radius(r) - rd) / slope;
    r -= step;
    if (!(std::fabs(step) > 1e-12)) break;
  }
  return r;
}

// Narrowing a double beyond the float range is undefined; such rays
// become infinite instead.
float to_float(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

}  // namespace

void compute_camera_table(const CameraIntrinsics& ci, PointF* table, size_t entries) {
  if (!table || entries == 0) return;
  std::memset(table, 0, entries * sizeof(PointF));
  double fx = ci.FocalLengthX, fy = ci.FocalLengthY;
  if (!(std::isfinite(fx) && std::isfinite(fy) && fx != 0 && fy != 0)) return;
  Distortion d{ci.RadialDistortionSecondOrder, ci.RadialDistortionFourthOrder, ci.RadialDistortionSixthOrder};
  size_t pixels = entries < kDepthPixels ? entries : kDepthPixels;
  for (size_t i = 0; i < pixels; ++i) {
    double column = double(i % kDepthWidth), row = double(i / kDepthWidth);
    double xd = (column - ci.PrincipalPointX) / fx;
    double yd = (ci.PrincipalPointY - row) / fy;
    double rd = std::sqrt(xd * xd + yd * yd);
    double scale = rd > 0 ? undistort_radius(d, rd) / rd : 1.0;
    table[i].X = to_float(xd * scale);
    table[i].Y = to_float(yd * scale);
  }
}

}  // namespace tzsensor
