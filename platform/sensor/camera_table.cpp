#include "camera_table.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "cameras.h"
#include "device.h"

namespace tzsensor {

namespace {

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
  size_t pixels = entries < kDepthPixels ? entries : kDepthPixels;
  for (size_t i = 0; i < pixels; ++i) {
    double tx, ty;
    // The same ray as the mapper's point and frame mappings.
    if (!depth_pixel_to_ray(ci, double(i % kDepthWidth), double(i / kDepthWidth), tx, ty)) return;
    table[i].X = to_float(tx);
    table[i].Y = to_float(ty);
  }
}

}  // namespace tzsensor
