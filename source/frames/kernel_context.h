// The per-frame record the frame step fills and hands, read-only, to the
// depth kernel and the colour kernel.
#pragma once

#include <cstdint>

#include "tz_jitter.h"
#include "tz_kinect.h"

struct IrGammaTables;

struct KernelContext {
  float cloudmatrix[16];  // camera millimetres to world, column-major (row r, column c at 4c + r)
  // Frames of this step; null when the step did not take them.
  const uint8_t* colorframe;      // raw YUY2, 1920 x 1080, rows of 3840 bytes
  const uint8_t* bodyindexframe;  // 512 x 424, 255 = no body
  const uint16_t* depthframe;     // 512 x 424, millimetres
  const uint16_t* irframe;        // 512 x 424 (long exposure when irmap is 2)
  t_atom_long colormap;
  t_atom_long depthmap;
  t_atom_long playermap;
  t_atom_long pointcloud;
  int32_t flipx;
  int32_t distmeter;
  t_atom_long depthonlyplayers;
  const ColorSpacePoint* colorpoints;  // 512 x 424 while align is 1
  const uint16_t* depthincolor;        // 480 x 270 while align is 1 and depthvis is not 0
  int32_t depthvis;
  const DepthSpacePoint* depthpoints;  // 1920 x 1080 while align is 2
  const PointF* cameratable;           // 512 x 424 rays at unit depth
  // The same rays in the eight-pixel cloud's planes (frames/ray_planes.h),
  // prepared when the table loads; null: the kernel lays each row out itself.
  const float* rayplanes;
  double irexponent;
  // pow(v * (1/65535), irexponent) for every 16-bit v and each infrared
  // type's value of it, built on the main thread when the exponent
  // changes; read only while irexponent is not 0 (frames/depth_kernel.h).
  const IrGammaTables* irgammatables;
};

// The kernels, as callbacks of the host's parallel calculation: one call per
// band of whole rows, data pointers at the band's first row.
void jit_tz_orvane_calc_depth_ndim(const KernelContext* context, long dimcount, long* dim, long planecount,
                                   t_jit_matrix_info* depthinfo, char* depthdata, t_jit_matrix_info* irinfo,
                                   char* irdata, t_jit_matrix_info* playerinfo, char* playerdata,
                                   t_jit_matrix_info* cloudinfo, char* clouddata, t_jit_parallel_ndim_worker* band);
void jit_tz_orvane_calc_color_ndim(const KernelContext* context, long dimcount, long* dim, long planecount,
                                   t_jit_matrix_info* colorinfo, char* colordata, t_jit_parallel_ndim_worker* band);
