// The camera table's rays in the point cloud's lane order (frames/ray_planes.h).
#include "frames/ray_planes.h"

void prepare_ray_planes(const PointF* rays, long width, long rows, float* out) {
  for (long y = 0; y < rows; ++y) {
    const PointF* row = rays + y * width;
    float* planes = out + y * 2 * width;
    const long full = width & ~7L;
    for (long x = 0; x < width; ++x) {
      const long slot = ray_plane_slot(x, width);
      const long ySlot = slot + (x < full ? 8 : width - full);
      planes[slot] = row[x].X;
      planes[ySlot] = row[x].Y;
    }
  }
}
