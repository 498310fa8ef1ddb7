// The world transform of the Jitter object: the block of float32 matrices
// every spatial output reads, and its recomputation through the object's
// private animation node.
#pragma once

#include "object/jit_tz_orvane.h"

// Column-major float32 matrices (4 x 4: index 4c + r; 3 x 3: 3c + r), affine.
struct TransformBlock {
  float cloudmatrix[16];    // camera millimetres to world, output unit
  float unitmatrix[16];     // camera metres to world, output unit
  float normalmatrix[16];   // linear part of unitmatrix
  float inversematrix[16];  // affine inverse of unitmatrix
  float worldmatrix[16];    // with the plain scale
  float worldrotation[9];   // upper-left 3 x 3 of worldmatrix
  t_host_float gravityaxis[3];
  t_host_float gravityangle;     // radians
  t_host_float rotationquat[4];  // x y z w, the normalised user rotation
};

// Identity matrices, no rotation, gravity axis (0, 0, 1) with angle 0.
void transform_block_reset(TransformBlock* block);
// No gravity rotation known: axis (0, 0, 1), angle 0.
void transform_block_reset_gravity(TransformBlock* block);
// A reset block from the C heap, or null without memory.
TransformBlock* transform_block_new();
void transform_block_free(TransformBlock* block);

// Which attribute changed, for jit_tz_orvane_convert_rotation.
enum RotationSource { kRotationFromRotate = 0, kRotationFromQuat = 1, kRotationFromEuler = 2, kRotationFromParent = 3 };

// Recomputes the whole block from the attributes, `rotatemethod` with
// `tilt` or the gravity rotation, and `distmeter`. False, with the block's
// matrices as they were, when under either `distmeter` value a matrix would
// not be finite in float32 or a point within 10 m of the sensor would map
// beyond the float range.
bool jit_tz_orvane_update_transform(t_jit_tz_orvane* x);
// Derives the other two rotation attributes from the one that changed and
// the user rotation quaternion, notifying the wrapper of each it rewrote.
void jit_tz_orvane_convert_rotation(t_jit_tz_orvane* x, long which);
