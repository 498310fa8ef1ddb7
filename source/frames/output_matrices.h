// The output matrices of the Jitter object: their shapes as the attributes
// choose them, and their rebuilding over the object's own aligned buffers.
#pragma once

#include <cstddef>

#include "frames/color_band.h"  // the frames' fixed geometry
#include "object/jit_tz_orvane.h"

// Resolution indices of the read-only attributes.
constexpr char kDepthRes512 = 3;
constexpr char kDepthRes1920 = 4;
constexpr char kColorRes512 = 4;
constexpr char kColorRes1920 = 5;

struct OutputShape {
  bool enabled;
  t_symbol* type;
  long planecount;
  long width;
  long height;
};

// Bytes per plane value of a matrix type; 0 for a type no output uses.
long element_size(t_symbol* type);
// The shape of output `index` (OutputIndex) from the current attributes.
OutputShape output_shape(const t_jit_tz_orvane* x, int index);
// Packed 2-dimensional info of a data-referenced matrix of that shape.
void output_matrix_info(const OutputShape& shape, t_jit_matrix_info* info);
// Bytes of the output's buffer: the matrix size when enabled, else 0.
size_t output_buffer_size(const OutputShape& shape);

// Replaces the matrix of every output (four, five while `pointcloud` is
// on) by a new data-referenced matrix of its shape over a zeroed buffer of
// `outbuffers`. True on success; on a failure the outputs after the failing
// one keep their matrices.
bool jit_tz_orvane_rebuild_outputs(t_jit_tz_orvane* x);
