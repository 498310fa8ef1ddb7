/*
 * Maps single points between the depth and colour output images and world space. An image point is
 * first unmirrored with its flip offset. Depending on align, it is then led back through the frame
 * step's depth-point map to a depth-sensor pixel, whose camera-table entry scales by the depth
 * into a camera point. World points go through the inverse world transform to camera space, then
 * through the coordinate mapper to depth or colour pixels, and are mirrored again. The skeleton
 * helpers run these per triplet or per joint and write zeros wherever a mapping fails.
 */
#include "frames/point_mapping.h"

#include <cmath>

#include "common/finite.h"
#include "frames/float_narrowing.h"
#include "frames/rotation_math.h"
#include "frames/world_transform.h"

namespace {

// These are the pixel grids the lookups index: depth 512 x 424 (last pixel 511, 423) and colour
// 1920 x 1080 (last pixel 1919, 1079).
constexpr int kMapDepthWidth = 512;
constexpr float kDepthLastX = 511.0f;
constexpr float kDepthLastY = 423.0f;
constexpr int kMapColorWidth = 1920;
constexpr float kColorLastX = 1919.0f;
constexpr float kColorLastY = 1079.0f;

bool finite_point(float u, float v) { return std::isfinite(u) && std::isfinite(v); }

// Index of a pixel known to be in range.
long pixel_index(float px, float py, int width) {
  // Row-major index: px 2.5 and py 3.5 round to 2 and 4, so with width 512 the index is 4 x 512 +
  // 2 = 2050.
  return static_cast<long>(nearest_even(py)) * width + static_cast<long>(nearest_even(px));
}

// A depth-image column read with the mirroring of the output image. The
// absolute value is kept on purpose: patches send negative columns for the
// mirrored side.
float mirrored_depth_column(const t_jit_tz_orvane* x, float column) {
  // For example, a depthflipoffset of 511 turns column 10 into 501.
  return std::fabs(static_cast<float>(x->depthflipoffset) - column);
}

// The depth-sensor pixel behind a pixel of the depth image; with `align` 2
// that image lies in colour space and the frame step's map leads back.
bool depth_sensor_pixel(const t_jit_tz_orvane* x, float* px, float* py) {
  if (x->align != 2) return true;
  if (!x->depthpoints) return false;
  if (!pixel_in_range(*px, kColorLastX) || !pixel_in_range(*py, kColorLastY)) return false;
  // The map holds one depth-sensor point per colour pixel, indexed on the 1920-wide colour grid.
  const DepthSpacePoint p = x->depthpoints[pixel_index(*px, *py, kMapColorWidth)];
  *px = p.X;
  *py = p.Y;
  return true;
}

bool world_to_camera(const t_jit_tz_orvane* x, const float world[3], CameraSpacePoint* camera) {
  if (!x->xform) return false;
  float c[3];
  // With w = 1 the inverse transform's translation applies, which takes the world point back to
  // camera space.
  transform_point(x->xform->inversematrix, world, 1.0f, c);
  *camera = {c[0], c[1], c[2]};
  return true;
}

float read_point_float(const t_atom* a) { return narrow_to_float(static_cast<double>(atom_getfloat(a))); }

}  // namespace

// std::nearbyint rounds in the current floating-point rounding mode, so halves go to even only
// under the default round-to-nearest mode.
float nearest_even(float v) { return std::nearbyint(v); }

bool pixel_in_range(float v, float last) {
  const float r = nearest_even(v);
  return r >= 0.0f && r <= last;
}

t_atom_long pixel_to_long(float v) {
  const float r = nearest_even(v);
  // r == r is false only for NaN. 2147483648.0f is exactly 2^31, so 3e9 or +infinity saturates to
  // INT32_MAX, and anything at or below -2^31 saturates to INT32_MIN. Every remaining value fits
  // int32_t.
  if (!(r == r)) return 0;
  if (r >= 2147483648.0f) return INT32_MAX;
  if (r <= -2147483648.0f) return INT32_MIN;
  return static_cast<t_atom_long>(static_cast<int32_t>(r));
}

void set_pixel_atoms(t_atom* out, bool mapped, float x, float y) {
  atom_setlong(out, mapped ? pixel_to_long(x) : 0);
  atom_setlong(out + 1, mapped ? pixel_to_long(y) : 0);
}

bool depth_to_uint16(float millimetres, UINT16* depth) {
  const float whole = std::trunc(millimetres);
  // The negated test also rejects NaN. Truncating first turns -0.5 into -0, which passes as 0;
  // 65535.9 gives 65535, while 65536.2 fails.
  if (!(whole >= 0.0f && whole <= 65535.0f)) return false;
  *depth = static_cast<UINT16>(whole);
  return true;
}

bool depth_pixel_to_world(const t_jit_tz_orvane* x, float column, float row, float depth, float world[3]) {
  float px = mirrored_depth_column(x, column);
  float py = row;
  const float metres = depth * x->unittometer;
  if (!depth_sensor_pixel(x, &px, &py)) return false;
  // The range check comes after the align 2 lookup, because the map's point can lie outside the
  // depth grid.
  if (!pixel_in_range(px, kDepthLastX) || !pixel_in_range(py, kDepthLastY)) return false;
  if (!x->cameratable || !x->xform) return false;
  const PointF t = x->cameratable[pixel_index(px, py, kMapDepthWidth)];
  // The table entry's X and Y are scaled by the depth in metres, and Z is that depth itself;
  // xform->unitmatrix then takes this camera point to the world point.
  const float camera[3] = {t.X * metres, t.Y * metres, metres};
  transform_point(x->xform->unitmatrix, camera, 1.0f, world);
  // A finite depth far beyond the sensor's range can still leave the float
  // range through the transform: that point cannot be mapped. The depth
  // itself is not tested, so an infinite one answers as it comes out.
  return !std::isfinite(depth) || all_finite(world, 3);
}

bool depth_pixel_to_color(const t_jit_tz_orvane* x, float column, float row, float depth, ImagePoint* color) {
  float px = mirrored_depth_column(x, column);
  float py = row;
  const float millimetres = depth * x->unittomm;
  float cx = px;
  float cy = py;
  // With align 1 the colour image lies in depth space, so the depth-image point is kept as the
  // colour point. Otherwise the mapper needs the depth as whole millimetres.
  if (x->align != 1) {
    if (!depth_sensor_pixel(x, &px, &py)) return false;
    UINT16 whole = 0;
    if (!depth_to_uint16(millimetres, &whole)) return false;
    if (!x->coordmapper) return false;
    ColorSpacePoint c = {0.0f, 0.0f};
    if (FAILED(x->coordmapper->MapDepthPointToColorSpace(DepthSpacePoint{px, py}, whole, &c))) return false;
    cx = c.X;
    cy = c.Y;
  }
  if (!finite_point(cx, cy)) return false;
  // The colour mirror is applied after the mapping. With align 1 and both offsets at 511, depth
  // column 10 goes to 501 and back to 10.
  color->x = std::fabs(static_cast<float>(x->colorflipoffset) - cx);
  color->y = cy;
  return true;
}

bool world_to_color_image(const t_jit_tz_orvane* x, const float world[3], ImagePoint* image) {
  CameraSpacePoint c;
  if (!x->coordmapper || !world_to_camera(x, world, &c)) return false;
  float u = 0.0f;
  float v = 0.0f;
  if (x->align == 1) {
    // The colour image lies in depth space.
    DepthSpacePoint d = {0.0f, 0.0f};
    if (FAILED(x->coordmapper->MapCameraPointToDepthSpace(c, &d))) return false;
    u = d.X;
    v = d.Y;
  } else {
    ColorSpacePoint p = {0.0f, 0.0f};
    if (FAILED(x->coordmapper->MapCameraPointToColorSpace(c, &p))) return false;
    u = p.X;
    v = p.Y;
  }
  if (!finite_point(u, v)) return false;
  image->x = std::fabs(static_cast<float>(x->colorflipoffset) - u);
  image->y = v;
  return true;
}

bool world_to_depth_image(const t_jit_tz_orvane* x, const float world[3], ImageDepthPoint* image) {
  CameraSpacePoint c;
  if (!x->coordmapper || !world_to_camera(x, world, &c)) return false;
  DepthSpacePoint d = {0.0f, 0.0f};
  if (FAILED(x->coordmapper->MapCameraPointToDepthSpace(c, &d))) return false;
  float u = d.X;
  float v = d.Y;
  if (!finite_point(u, v)) return false;
  // Camera-space Z is taken as metres, so 1.5 gives 1500 mm before mmtounit converts it to the
  // output unit.
  const float millimetres = c.Z * 1000.0f;
  if (x->align == 2) {
    // The depth image lies in colour space.
    UINT16 whole = 0;
    // The colour mapping needs whole millimetres, so a point more than 1 mm behind the camera, or
    // past 65535 mm, fails here.
    if (!depth_to_uint16(millimetres, &whole)) return false;
    ColorSpacePoint p = {0.0f, 0.0f};
    if (FAILED(x->coordmapper->MapDepthPointToColorSpace(d, whole, &p))) return false;
    u = p.X;
    v = p.Y;
    if (!finite_point(u, v)) return false;
  }
  image->x = std::fabs(static_cast<float>(x->depthflipoffset) - u);
  image->y = v;
  image->depth = millimetres * x->mmtounit;
  return true;
}

bool jit_tz_orvane_map_skel_to_color(const t_jit_tz_orvane* x, long groups, const t_atom* argv, t_atom* reply) {
  bool failed = false;
  for (long g = 0; g < groups; ++g) {
    // Group g reads atoms 3g to 3g + 2 and writes reply atoms 2g and 2g + 1. A failed group still
    // gets its zeros, and a groups value of 0 or less writes nothing and returns false.
    const t_atom* in = argv + 3 * g;
    const float world[3] = {read_point_float(in), read_point_float(in + 1), read_point_float(in + 2)};
    ImagePoint p = {0.0f, 0.0f};
    const bool mapped = world_to_color_image(x, world, &p);
    if (!mapped) failed = true;
    set_pixel_atoms(reply + 2 * g, mapped, p.x, p.y);
  }
  return failed;
}

bool jit_tz_orvane_map_skel_to_depth(const t_jit_tz_orvane* x, long groups, const t_atom* argv, t_atom* reply) {
  bool failed = false;
  for (long g = 0; g < groups; ++g) {
    const t_atom* in = argv + 3 * g;
    const float world[3] = {read_point_float(in), read_point_float(in + 1), read_point_float(in + 2)};
    ImageDepthPoint p = {0.0f, 0.0f, 0.0f};
    const bool mapped = world_to_depth_image(x, world, &p);
    if (!mapped) failed = true;
    // Depth replies take 3 atoms per group: pixel x, pixel y, then the depth in the output unit.
    set_pixel_atoms(reply + 3 * g, mapped, p.x, p.y);
    atom_setfloat(reply + 3 * g + 2, mapped ? p.depth : 0.0f);
  }
  return failed;
}

namespace {

// A joint in world space to an image point; false when it cannot be mapped
// or its depth is not finite.
bool joint_to_color_image(const t_jit_tz_orvane* x, CameraSpacePoint joint, ImagePoint* image) {
  const float world[3] = {joint.X, joint.Y, joint.Z};
  // Forwards the joint unchanged; no separate depth test is made here.
  return world_to_color_image(x, world, image);
}

bool joint_to_depth_image(const t_jit_tz_orvane* x, CameraSpacePoint joint, ImageDepthPoint* image) {
  const float world[3] = {joint.X, joint.Y, joint.Z};
  ImageDepthPoint mapped = {0.0f, 0.0f, 0.0f};
  // The result goes into a local first, so points[k] is written only once its depth is known to be
  // finite.
  if (!world_to_depth_image(x, world, &mapped) || !std::isfinite(mapped.depth)) return false;
  *image = mapped;
  return true;
}

}  // namespace

void jit_tz_orvane_joints_to_color(const t_jit_tz_orvane* x, const CameraSpacePoint* positions,
                                   const CameraSpacePoint* fallback, long count, ImagePoint* points) {
  for (long k = 0; k < count; ++k) {
    // The tracked position is tried first, then the fallback when one is given, and only then the
    // zeros.
    if (joint_to_color_image(x, positions[k], &points[k])) continue;
    if (fallback && joint_to_color_image(x, fallback[k], &points[k])) continue;
    points[k] = {0.0f, 0.0f};
  }
}

void jit_tz_orvane_joints_to_depth(const t_jit_tz_orvane* x, const CameraSpacePoint* positions,
                                   const CameraSpacePoint* fallback, long count, ImageDepthPoint* points) {
  for (long k = 0; k < count; ++k) {
    if (joint_to_depth_image(x, positions[k], &points[k])) continue;
    if (fallback && joint_to_depth_image(x, fallback[k], &points[k])) continue;
    // A joint that fails both mappings gets depth 0 as well as pixel 0 0.
    points[k] = {0.0f, 0.0f, 0.0f};
  }
}
