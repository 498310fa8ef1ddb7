#include "frames/world_transform.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "common/finite.h"
#include "frames/rotation_math.h"
#include "object/max_jit_tz_orvane.h"

namespace {

// Rotation values into the attributes' width; in the 32-bit build a value
// beyond the float range becomes an infinity rather than undefined. A
// negative zero is stored as 0, so that the box shows 0 for no angle.
t_host_float to_host_float(double v) {
  v += 0.0;
  if constexpr (sizeof(t_host_float) == sizeof(float)) {
    return narrow_to_float(v);
  } else {
    return v;
  }
}

void set_identity(float m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

Quat load_quat(const t_host_float q[4]) { return {q[0], q[1], q[2], q[3]}; }

void store_quat(Quat q, t_host_float out[4]) {
  out[0] = to_host_float(q.x);
  out[1] = to_host_float(q.y);
  out[2] = to_host_float(q.z);
  out[3] = to_host_float(q.w);
}

template <int N>
void load(const t_host_float (&in)[N], double (&out)[N]) {
  for (int i = 0; i < N; ++i) out[i] = in[i];
}

template <int N>
void store(const double (&in)[N], t_host_float (&out)[N]) {
  for (int i = 0; i < N; ++i) out[i] = to_host_float(in[i]);
}

void notify_world_wrapper(t_jit_tz_orvane* x, t_symbol* name) {
  if (x->maxwrapper) notify_attr_modified(x->maxwrapper, name);
}

// The tilt correction the `rotatemethod` asks for, applied before the user
// rotation.
Quat method_rotation(const t_jit_tz_orvane* x) {
  switch (x->rotatemethod) {
    case 1:
      return quat_from_angle_axis(-x->tilt, 1.0, 0.0, 0.0);
    case 2: {
      const TransformBlock* b = x->xform;
      return quat_from_angle_axis(b->gravityangle, b->gravityaxis[0], b->gravityaxis[1], b->gravityaxis[2]);
    }
    default:
      return kIdentityQuat;
  }
}

// Pushes the scale times `factor` to the node, updates it and reads its
// world transform into `out`; a node that gives no full matrix leaves `out`
// as it was.
void read_world_matrix(t_jit_tz_orvane* x, double factor, float out[16]) {
  double scale[3];
  for (int i = 0; i < 3; ++i) scale[i] = x->scale[i] * factor;
  object_attr_setdouble_array(x->animnode, _jit_sym_scale, 3, scale);
  if (x->updatenode) x->updatenode(x->animnode);
  double world[16];
  if (object_attr_getdouble_array(x->animnode, g_sym_worldtransform, 16, world) == 16) affine_from_node(world, out);
}

void euler_step(t_jit_tz_orvane* x) {
  double xyz[3];
  euler_yzx_from_quat(load_quat(x->xform->rotationquat), xyz);
  store(xyz, x->rotatexyz);
  notify_world_wrapper(x, gensym("rotatexyz"));
}

void rotate_from_rotation_quat(t_jit_tz_orvane* x) {
  double rotate[4];
  rotate_from_quat(load_quat(x->xform->rotationquat), rotate);
  store(rotate, x->rotate);
  notify_world_wrapper(x, gensym("rotate"));
}

// A rotation set as angle and axis or as Euler angles: its quaternion
// becomes the rotation and the quat attribute, which the wrapper is told.
void take_rotation(t_jit_tz_orvane* x, const Quat& q) {
  store_quat(q, x->xform->rotationquat);
  store_quat(q, x->quat);
  notify_world_wrapper(x, _jit_sym_quat);
}

}  // namespace

void transform_block_reset_gravity(TransformBlock* block) {
  block->gravityaxis[0] = 0;
  block->gravityaxis[1] = 0;
  block->gravityaxis[2] = 1;
  block->gravityangle = 0;
}

void transform_block_reset(TransformBlock* block) {
  set_identity(block->cloudmatrix);
  set_identity(block->unitmatrix);
  set_identity(block->normalmatrix);
  set_identity(block->inversematrix);
  set_identity(block->worldmatrix);
  linear_part3(block->worldmatrix, block->worldrotation);
  transform_block_reset_gravity(block);
  store_quat(kIdentityQuat, block->rotationquat);
}

TransformBlock* transform_block_new() {
  auto* block = static_cast<TransformBlock*>(std::malloc(sizeof(TransformBlock)));
  if (block) transform_block_reset(block);
  return block;
}

void transform_block_free(TransformBlock* block) { std::free(block); }

namespace {

// The farthest a point the sensor gives can be from it, in metres (its depth
// reaches 8 m); every such point must map within the float range.
constexpr double kReachMetres = 10;

// Every column-major affine matrix entry finite, and a point within `reach`
// of the origin mapped without leaving the float range: bounded through
// each row's absolute sum, as transform_point adds its products in float.
bool carries_reach(const float m[16], double reach) {
  if (!all_finite(m, 16)) return false;
  for (int r = 0; r < 3; ++r) {
    double sum = std::fabs(double{m[12 + r]});
    for (int c = 0; c < 3; ++c) sum += reach * std::fabs(double{m[4 * c + r]});
    if (sum > static_cast<double>(FLT_MAX)) return false;
  }
  return true;
}

// The matrices of `b` for one `distmeter` value, through the node, from the
// attributes and the rotation `quat`; false when one of them is not finite
// or cannot carry the sensor's reach.
bool compute_matrices(t_jit_tz_orvane* x, bool metres, TransformBlock* b) {
  read_world_matrix(x, 1.0, b->worldmatrix);
  read_world_matrix(x, metres ? 0.001 : 1.0, b->cloudmatrix);
  read_world_matrix(x, metres ? 1.0 : 1000.0, b->unitmatrix);
  linear_part3(b->worldmatrix, b->worldrotation);
  linear_part4(b->unitmatrix, b->normalmatrix);
  affine_inverse(b->unitmatrix, b->inversematrix);
  return all_finite(b->worldmatrix, 16) && all_finite(b->inversematrix, 16) &&
         carries_reach(b->unitmatrix, kReachMetres) && carries_reach(b->cloudmatrix, kReachMetres * 1000);
}

}  // namespace

bool jit_tz_orvane_update_transform(t_jit_tz_orvane* x) {
  if (!x || !x->xform || !x->animnode) return true;
  TransformBlock* b = x->xform;

  Quat q = quat_multiply(load_quat(b->rotationquat), method_rotation(x));
  double quat[4] = {q.x, q.y, q.z, q.w};
  object_attr_setdouble_array(x->animnode, _jit_sym_quat, 4, quat);

  // Both unit choices are checked, so that switching `distmeter` never
  // meets a transform it cannot carry; the current one is computed last,
  // leaving the node as the outputs expect it.
  const bool metres = x->distmeter != 0;
  TransformBlock other = *b;
  TransformBlock now = *b;
  if (!compute_matrices(x, !metres, &other) || !compute_matrices(x, metres, &now)) return false;
  *b = now;
  return true;
}

void jit_tz_orvane_convert_rotation(t_jit_tz_orvane* x, long which) {
  if (!x || !x->xform) return;
  TransformBlock* b = x->xform;
  switch (which) {
    case kRotationFromRotate: {
      double rotate[4];
      load(x->rotate, rotate);
      take_rotation(x, quat_from_rotate(rotate));
      euler_step(x);
      break;
    }
    case kRotationFromQuat: {
      store_quat(normalized_if_nonzero(load_quat(x->quat)), b->rotationquat);
      rotate_from_rotation_quat(x);
      euler_step(x);
      break;
    }
    case kRotationFromEuler: {
      double xyz[3];
      load(x->rotatexyz, xyz);
      take_rotation(x, quat_from_euler_yzx(xyz));
      rotate_from_rotation_quat(x);
      break;
    }
    default:
      break;
  }
}
