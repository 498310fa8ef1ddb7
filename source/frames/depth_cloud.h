// The point-cloud rows of the depth kernel and their vector paths. The path
// chosen here also decides the infrared gamma lookup: gathered with AVX2,
// per pixel otherwise (frames/depth_kernel.h).
#pragma once

#include <cstdint>

#include "tz_kinect.h"

// In order of width: a forced path the processor lacks gives the widest it has.
enum class CloudPath { Scalar, Sse2, Avx2, Avx512 };

// The path for this processor: AVX-512 (F, BW, VL) or AVX2 where the
// processor and the operating system have it, else SSE2 (always there: the
// external needs SSSE3). The AVX-512 path takes the AVX2 gathers for the
// infrared gamma.
CloudPath cloud_machine_path();
// The path the kernel takes: the machine's, or one a test forced.
CloudPath cloud_active_path();
// Test hook: every later kernel call takes `path` (never one the processor
// lacks); cloud_clear_forced_path returns to the machine's.
void cloud_force_path(CloudPath path);
void cloud_clear_forced_path();

// Points of output columns 0 .. n-1, n the largest multiple of 8 up to
// `width`, from the row's rays in planes (frames/ray_planes.h); returns n.
// Compiled for AVX2, called only when the processor has it.
long write_cloud_avx2(const float* m, const float* rayplanes, const uint16_t* depth, long width, long planes,
                      float* out);
// The same for 16 columns at a time, n the largest multiple of 16. Compiled
// for AVX-512, called only when the processor has it.
long write_cloud_avx512(const float* m, const float* rayplanes, const uint16_t* depth, long width, long planes,
                        float* out);

// One row of the outputs the AVX-512 path writes in a single pass: every
// chosen output advances sixteen columns at a time, so that their streams
// move side by side and the depth is read once. Null outputs are not
// chosen; the player is null when nothing reads it.
struct FusedRow {
  const float* m;          // the cloud matrix
  const uint16_t* depth;   // the row's inputs in output order
  const uint16_t* ir;
  const uint8_t* player;
  const float* rayplanes;  // frames/ray_planes.h
  float scale;             // depth units
  bool filterdepth, filterir, filtercloud;  // 0 where no player is
  bool depthfloat, irfloat;                 // float32, else long
  char* depthout;
  char* irout;
  char* playerout;  // long
  float* cloudout;
  long planes;      // 3 or 4
};

// Columns 0 .. n-1 of the row, n the largest multiple of 16 up to `width`;
// returns n. The same operations per element as the per-row loops and the
// cloud paths, so the same bits. Compiled for AVX-512, called only when the
// processor has it.
long write_fused_row_avx512(const FusedRow& row, long width);
