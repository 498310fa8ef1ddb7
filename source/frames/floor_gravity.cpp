#include "frames/floor_gravity.h"

#include <cfloat>
#include <cmath>

#include "frames/int_conversion.h"
#include "frames/rotation_math.h"
#include "frames/world_transform.h"

namespace {

constexpr float kEpsilon = FLT_EPSILON;
// The first three rows of a column-major affine 4 x 4 matrix times (v, 1).
void affine_point(const float* m, const float v[3], float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = ((m[r] * v[0] + m[4 + r] * v[1]) + m[8 + r] * v[2]) + m[12 + r];
}

float sign_of(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

}  // namespace

void jit_tz_orvane_update_floor(t_jit_tz_orvane* x, float px, float py, float pz, float pw) {
  if (!x) return;
  // A point of the plane on the first axis it is not parallel to.
  float point[3] = {0.0f, 0.0f, 0.0f};
  if (std::fabs(py) > kEpsilon) {
    point[1] = -pw / py;
  } else if (std::fabs(pz) > kEpsilon) {
    point[2] = -pw / pz;
  } else if (std::fabs(px) > kEpsilon) {
    point[0] = -pw / px;
  }

  const float mx = x->flipx ? -px : px;
  float normal[3] = {mx, py, pz};
  x->accel[0] = -mx;
  x->accel[1] = -py;
  x->accel[2] = -pz;

  TransformBlock* block = x->xform;
  const float s = pz * pz + px * px;
  if (s >= kEpsilon) {
    const float len = std::sqrt(s);
    const float r = 1.0f / len;
    // A plane of a little more than unit length must not make acos NaN.
    const float cosine = std::fmin(1.0f, std::fmax(-1.0f, py));
    if (block) {
      block->gravityangle = std::acos(cosine);
      block->gravityaxis[0] = -pz * r;
      block->gravityaxis[1] = 0;
      block->gravityaxis[2] = mx * r;
    }
    const float tilt = std::atan2(sign_of(pz) * len, py);
    x->tilt = tilt;
    x->elevation = round_to_int32(static_cast<double>(tilt) * kRadiansToDegrees);
  } else {
    if (block) transform_block_reset_gravity(block);
    x->elevation = 0;
    x->tilt = 0;
  }

  if (x->rotatemethod != 0) jit_tz_orvane_update_transform(x);

  if (block) {
    affine_point(block->unitmatrix, point, x->floor);
    // The normal matrix has no translation.
    affine_point(block->normalmatrix, normal, x->floor + 3);
  } else {
    for (int i = 0; i < 3; ++i) {
      x->floor[i] = point[i];
      x->floor[3 + i] = normal[i];
    }
  }
}
