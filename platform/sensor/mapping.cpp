/*
 * Maps between depth pixels, camera-space points in metres and colour pixels, using the depth
 * camera's intrinsics, and marks any point that cannot be mapped with -infinity coordinates. The
 * single-point mappings compute each pixel's ray on every call. The frame mappings take every
 * pixel's (X/Z, Y/Z) ray from one cached table, which is rebuilt only when the intrinsics change
 * and is shared under a lock. color_positions finds every depth pixel's colour position and drops
 * the ones a nearer surface hides. color_frame_to_depth builds on those positions, rasterising
 * depth triangles into colour pixels with a nearest-depth buffer.
 */
#include "mapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "tzsim/race.h"
#include <vector>

#include "cameras.h"
#include "device.h"

namespace tzsensor {

namespace {

// Unmapped coordinates are tested with ==, which works because -infinity compares equal to itself.
const float kMinusInfinity = -std::numeric_limits<float>::infinity();

// Pixel centres sit on whole numbers, so each pixel spans half a pixel either side; with width 4,
// columns from -0.5 up to just below 3.5 pass.
bool on_frame(double column, double row, int width, int height) {
  return column >= -0.5 && column < width - 0.5 && row >= -0.5 && row < height - 0.5;
}

// The rays of the whole depth image for one calibration, kept while it
// stays the same.
struct Rays {
  CameraIntrinsics intrinsics{};
  // False as soon as any one pixel's ray fails; then every pixel of a frame mapping comes out
  // unmapped.
  bool usable = false;
  // Pixel i = row * kDepthWidth + col keeps its X/Z at 2i and its Y/Z at 2i + 1.
  std::vector<double> t;  // (X/Z, Y/Z) per pixel
};

// One-entry cache keyed on the intrinsics. Callers keep their own shared_ptr, so a table another
// thread replaces stays alive until they drop it.
std::shared_ptr<const Rays> rays_for(const CameraIntrinsics& ci) {
  static tzsim::race::RuntimeMutex lock;
  // Allocated and never freed, so the cache is never destroyed, even at program exit.
  static std::shared_ptr<const Rays>* cache = new std::shared_ptr<const Rays>;
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock);
  // Compares bytes: any differing byte of the intrinsics rebuilds the whole table.
  if (*cache && std::memcmp(&(*cache)->intrinsics, &ci, sizeof ci) == 0) return *cache;
  auto rays = std::make_shared<Rays>();
  rays->intrinsics = ci;
  rays->t.resize(size_t(kDepthPixels) * 2);
  rays->usable = true;
  // Stops at the first failed pixel; the later entries stay zero but are never read, because
  // usable is false.
  for (uint32_t i = 0; i < kDepthPixels && rays->usable; ++i)
    rays->usable = depth_pixel_to_ray(ci, double(i % kDepthWidth), double(i / kDepthWidth), rays->t[2 * i],
                                      rays->t[2 * i + 1]);
  *cache = rays;
  return rays;
}

CameraSpacePoint unmapped_camera() { return CameraSpacePoint{kMinusInfinity, kMinusInfinity, kMinusInfinity}; }

// Camera point (double) of a depth pixel with its ray.
void camera_of(double tx, double ty, UINT16 depth, double& x, double& y, double& z) {
  // Depth is in millimetres and t is X/Z, so 1500 mm with tx 0.2 gives z 1.5 m and x 0.3 m.
  z = depth / 1000.0;
  x = tx * z;
  y = ty * z;
}

// The colour position of every depth pixel, -infinity for depth 0, off the
// colour image, or hidden from the colour camera.
void color_positions(const CameraIntrinsics& ci, const UINT16* depth, ColorSpacePoint* out) {
  std::shared_ptr<const Rays> rays = rays_for(ci);
  for (uint32_t i = 0; i < kDepthPixels; ++i) {
    out[i] = ColorSpacePoint{kMinusInfinity, kMinusInfinity};
    // Every entry starts as -infinity, so a skipped pixel stays unmapped.
    if (depth[i] == 0 || !rays->usable) continue;
    double x, y, z, u, v;
    camera_of(rays->t[2 * i], rays->t[2 * i + 1], depth[i], x, y, z);
    if (!camera_to_color_pixel(x, y, z, u, v) || !on_frame(u, v, kColorWidth, kColorHeight)) continue;
    out[i] = ColorSpacePoint{float(u), float(v)};
  }
  // The colour camera sits to the right (+X): going along a row from the
  // right, a pixel that lands right of one already seen is behind it.
  for (int row = 0; row < kDepthHeight; ++row) {
    // Starts at +infinity, so the first mapped pixel from the right is always kept.
    float leftmost = std::numeric_limits<float>::infinity();
    for (int col = kDepthWidth - 1; col >= 0; --col) {
      ColorSpacePoint& p = out[size_t(row) * kDepthWidth + col];
      if (p.X == kMinusInfinity) continue;
      // Half a pixel of slack: with leftmost at 100.0, a pixel at 100.4 is kept and one at 100.6
      // is dropped as hidden.
      if (p.X > leftmost + 0.5f) {
        p = ColorSpacePoint{kMinusInfinity, kMinusInfinity};
        continue;
      }
      leftmost = std::min(leftmost, p.X);
    }
  }
}

}  // namespace

// Takes a fractional depth position and computes its ray directly, without the cached table.
CameraSpacePoint depth_point_to_camera(const CameraIntrinsics& ci, DepthSpacePoint p, UINT16 depth) {
  double tx, ty;
  if (depth == 0 || !on_frame(p.X, p.Y, kDepthWidth, kDepthHeight) || !depth_pixel_to_ray(ci, p.X, p.Y, tx, ty))
    return unmapped_camera();
  double x, y, z;
  camera_of(tx, ty, depth, x, y, z);
  return CameraSpacePoint{float(x), float(y), float(z)};
}

// Looks at this one point only, so it cannot drop a point that something nearer hides, as the
// frame mapping does.
ColorSpacePoint depth_point_to_color(const CameraIntrinsics& ci, DepthSpacePoint p, UINT16 depth) {
  double tx, ty, u, v;
  if (depth == 0 || !on_frame(p.X, p.Y, kDepthWidth, kDepthHeight) || !depth_pixel_to_ray(ci, p.X, p.Y, tx, ty))
    return ColorSpacePoint{kMinusInfinity, kMinusInfinity};
  double x, y, z;
  camera_of(tx, ty, depth, x, y, z);
  if (!camera_to_color_pixel(x, y, z, u, v) || !on_frame(u, v, kColorWidth, kColorHeight))
    return ColorSpacePoint{kMinusInfinity, kMinusInfinity};
  return ColorSpacePoint{float(u), float(v)};
}

DepthSpacePoint camera_point_to_depth(const CameraIntrinsics& ci, CameraSpacePoint p) {
  double column, row;
  if (!camera_to_depth_pixel(ci, p.X, p.Y, p.Z, column, row) || !on_frame(column, row, kDepthWidth, kDepthHeight))
    return DepthSpacePoint{kMinusInfinity, kMinusInfinity};
  return DepthSpacePoint{float(column), float(row)};
}

// Takes no intrinsics; the result depends only on camera_to_color_pixel.
ColorSpacePoint camera_point_to_color(CameraSpacePoint p) {
  double u, v;
  if (!camera_to_color_pixel(p.X, p.Y, p.Z, u, v) || !on_frame(u, v, kColorWidth, kColorHeight))
    return ColorSpacePoint{kMinusInfinity, kMinusInfinity};
  return ColorSpacePoint{float(u), float(v)};
}

// depth and out must each hold kDepthPixels entries; every pixel is on the frame, so no on_frame
// test is needed.
void depth_frame_to_camera(const CameraIntrinsics& ci, const UINT16* depth, CameraSpacePoint* out) {
  std::shared_ptr<const Rays> rays = rays_for(ci);
  for (uint32_t i = 0; i < kDepthPixels; ++i) {
    if (depth[i] == 0 || !rays->usable) {
      out[i] = unmapped_camera();
      continue;
    }
    double x, y, z;
    camera_of(rays->t[2 * i], rays->t[2 * i + 1], depth[i], x, y, z);
    out[i] = CameraSpacePoint{float(x), float(y), float(z)};
  }
}

void depth_frame_to_color(const CameraIntrinsics& ci, const UINT16* depth, ColorSpacePoint* out) {
  color_positions(ci, depth, out);
}

void color_frame_to_depth(const CameraIntrinsics& ci, const UINT16* depth, DepthSpacePoint* out) {
  // Cleared first, so any colour pixel that no triangle covers stays -infinity.
  for (uint32_t i = 0; i < kColorPixels; ++i) out[i] = DepthSpacePoint{kMinusInfinity, kMinusInfinity};
  std::vector<ColorSpacePoint> at(kDepthPixels);
  color_positions(ci, depth, at.data());
  // Z-buffer in millimetres per colour pixel, starting at +infinity so the first cover always
  // wins.
  std::vector<float> nearest(kColorPixels, std::numeric_limits<float>::infinity());

  // Each triangle of three neighbouring depth pixels on one surface covers
  // the colour pixels inside its colour-space triangle; a colour pixel
  // takes the depth position interpolated there, the nearest surface
  // winning.
  auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
    const ColorSpacePoint& pa = at[a];
    const ColorSpacePoint& pb = at[b];
    const ColorSpacePoint& pc = at[c];
    // A corner that is unmapped, hidden or off the colour frame drops the whole triangle.
    if (pa.X == kMinusInfinity || pb.X == kMinusInfinity || pc.X == kMinusInfinity) return;
    UINT16 dmin = std::min({depth[a], depth[b], depth[c]}), dmax = std::max({depth[a], depth[b], depth[c]});
    // Integer division: for dmin 2000 the limit is 2000/25 + 2 = 82 mm, so a 2100 mm corner marks
    // an edge and the triangle is skipped.
    if (dmax - dmin > dmin / 25 + 2) return;  // an edge between surfaces
    double x0 = pa.X, y0 = pa.Y, x1 = pb.X, y1 = pb.Y, x2 = pc.X, y2 = pc.Y;
    // Twice the signed area. Its sign follows the winding, and dividing by it keeps the inside
    // weights positive for either winding.
    double area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (std::fabs(area) < 1e-9) return;
    // The triangle's box, cut to the whole-number pixel centres that lie inside the colour image.
    int c0 = std::max(0, int(std::ceil(std::min({x0, x1, x2}))));
    int c1 = std::min(kColorWidth - 1, int(std::floor(std::max({x0, x1, x2}))));
    int r0 = std::max(0, int(std::ceil(std::min({y0, y1, y2}))));
    int r1 = std::min(kColorHeight - 1, int(std::floor(std::max({y0, y1, y2}))));
    double ax = a % kDepthWidth, ay = a / kDepthWidth, bx = b % kDepthWidth, by = b / kDepthWidth;
    double cx = c % kDepthWidth, cy = c / kDepthWidth;
    for (int row = r0; row <= r1; ++row) {
      for (int col = c0; col <= c1; ++col) {
        // Barycentric weights of the pixel centre. The slightly negative bound e keeps centres
        // that lie exactly on a shared edge.
        double w1 = ((col - x0) * (y2 - y0) - (x2 - x0) * (row - y0)) / area;
        double w2 = ((x1 - x0) * (row - y0) - (col - x0) * (y1 - y0)) / area;
        double w0 = 1 - w1 - w2;
        const double e = -1e-9;
        if (w0 < e || w1 < e || w2 < e) continue;
        float z = float(w0 * depth[a] + w1 * depth[b] + w2 * depth[c]);
        size_t i = size_t(row) * kColorWidth + col;
        // Only a strictly nearer surface replaces a value; on a tie, the first triangle drawn
        // keeps the pixel.
        if (z >= nearest[i]) continue;
        nearest[i] = z;
        out[i] = DepthSpacePoint{float(w0 * ax + w1 * bx + w2 * cx), float(w0 * ay + w1 * by + w2 * cy)};
      }
    }
  };
  for (int row = 0; row + 1 < kDepthHeight; ++row) {
    for (int col = 0; col + 1 < kDepthWidth; ++col) {
      // Each square of four neighbouring pixels is split along its top-right to bottom-left
      // diagonal into two triangles.
      uint32_t tl = uint32_t(row) * kDepthWidth + col, tr = tl + 1, bl = tl + kDepthWidth, br = bl + 1;
      triangle(tl, tr, bl);
      triangle(tr, br, bl);
    }
  }
}

}  // namespace tzsensor
