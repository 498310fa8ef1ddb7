// Frames, output buffers with canary bytes and band-by-band calls of the
// colour kernel, for the colour tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "frames/color_band.h"
#include "frames/color_tables.h"
#include "frames/kernel_context.h"
#include "object/cpu_features.h"

namespace colortest {

constexpr uint8_t kCanary = 0xA5;

inline void init_tables_once() {
  static bool done = false;
  if (done) return;
  jit_tz_orvane_init_int_color_tables();
  jit_tz_orvane_init_float_color_tables();
  color_select_machine_path();
  done = true;
}

// The vector paths this processor can run.
inline std::vector<ColorPath> vector_paths() {
  std::vector<ColorPath> paths;
  if (g_cpuFeatures.hasSsse3()) paths.push_back(ColorPath::Ssse3);
  if (g_cpuFeatures.hasAvx2()) paths.push_back(ColorPath::Avx2);
  if (g_cpuFeatures.hasAvx512()) paths.push_back(ColorPath::Avx512);
  return paths;
}

inline const char* path_name(ColorPath p) {
  switch (p) {
    case ColorPath::Avx512: return "avx512";
    case ColorPath::Avx2: return "avx2";
    case ColorPath::Ssse3: return "ssse3";
    default: return "scalar";
  }
}

// Every input the kernel may read, at the sensor's sizes.
struct Frames {
  std::vector<uint8_t> color = std::vector<uint8_t>(kColorRowBytes * kColorHeight, 0);
  std::vector<uint8_t> body = std::vector<uint8_t>(kDepthWidth * kDepthHeight, 255);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kDepthWidth * kDepthHeight, 0);
  std::vector<uint16_t> depthincolor = std::vector<uint16_t>(kBlockColumns * 270, 0);
  std::vector<ColorSpacePoint> colorpoints = std::vector<ColorSpacePoint>(kDepthWidth * kDepthHeight);
  std::vector<DepthSpacePoint> depthpoints = std::vector<DepthSpacePoint>(kColorWidth * kColorHeight);

  void set_macropixel(long row, long m, uint8_t y0, uint8_t u, uint8_t y1, uint8_t v) {
    uint8_t* p = &color[row * kColorRowBytes + 4 * m];
    p[0] = y0, p[1] = u, p[2] = y1, p[3] = v;
  }
};

// What a frame step would hand the kernel; `align` decides which alignment
// buffers it points at.
inline KernelContext make_context(const Frames& f, t_atom_long colormap, int align, bool flip = false,
                                  t_atom_long depthonlyplayers = 0, int32_t depthvis = 0) {
  KernelContext c{};
  c.colorframe = f.color.data();
  c.bodyindexframe = f.body.data();
  c.depthframe = f.depth.data();
  c.colormap = colormap;
  c.flipx = flip ? 1 : 0;
  c.depthonlyplayers = depthonlyplayers;
  c.depthvis = depthvis;
  if (align == 1) {
    c.colorpoints = f.colorpoints.data();
    if (depthvis != 0) c.depthincolor = f.depthincolor.data();
  }
  if (align == 2) c.depthpoints = f.depthpoints.data();
  return c;
}

// An output matrix with `gap` canary bytes after every row and 64 after the
// buffer; the rows start 16-byte aligned when the gap keeps them so.
struct Output {
  long width, height, planes, elembytes, rowbytes, stride;
  bool isfloat;
  std::vector<uint8_t> storage;
  uint8_t* data;

  Output(t_atom_long colormap, bool isfloatout, bool depthspace, long gap = 16) : isfloat(isfloatout) {
    const long full = depthspace ? kDepthWidth : kColorWidth;
    width = colormap == 3 ? full / 2 : full;
    height = depthspace ? kDepthHeight : kColorHeight;
    planes = colormap == 4 ? 3 : 4;
    elembytes = planes * (isfloat ? 4 : 1);
    rowbytes = width * elembytes;
    stride = rowbytes + gap;
    storage.assign(static_cast<size_t>(stride * height + 64 + 16), kCanary);
    uintptr_t base = reinterpret_cast<uintptr_t>(storage.data());
    data = storage.data() + (16 - base % 16) % 16;
  }

  // Every byte back to the canary, in the same memory (a new output each
  // time would cost a fresh page per 4 KiB).
  void reset() { std::fill(storage.begin(), storage.end(), kCanary); }

  uint8_t* row(long y) { return data + y * stride; }
  const uint8_t* row(long y) const { return data + y * stride; }

  t_jit_matrix_info info() const {
    t_jit_matrix_info i{};
    i.type = isfloat ? _jit_sym_float32 : _jit_sym_char;
    i.dimcount = 2;
    i.dim[0] = width;
    i.dim[1] = height;
    i.dimstride[0] = elembytes;
    i.dimstride[1] = stride;
    i.planecount = planes;
    i.size = stride * height;
    return i;
  }

  // Canary bytes after every row and after the buffer are untouched.
  bool canaries_intact() const {
    for (long y = 0; y < height; ++y)
      for (long k = rowbytes; k < stride; ++k)
        if (row(y)[k] != kCanary) return false;
    const uint8_t* end = data + stride * height;
    for (long k = 0; k < 64; ++k)
      if (end[k] != kCanary) return false;
    return true;
  }

  // Whether rows [y0, y0 + rows) equal those of another output.
  bool rows_equal(const Output& other, long y0, long rows) const {
    for (long y = y0; y < y0 + rows; ++y)
      if (std::memcmp(row(y), other.row(y), static_cast<size_t>(rowbytes)) != 0) return false;
    return true;
  }

  const uint8_t* pixel(long y, long x) const { return row(y) + x * elembytes; }
  float channel(long y, long x, int c) const {
    float v;
    std::memcpy(&v, pixel(y, x) + 4 * c, 4);
    return v;
  }
};

// Calls the kernel once per band (first row, row count) on `path`.
inline void run_bands(const KernelContext& c, Output& out, ColorPath path,
                      const std::vector<std::pair<long, long>>& bands) {
  color_force_path(path);
  t_jit_matrix_info info = out.info();
  for (const auto& band : bands) {
    long dim[2] = {out.width, band.second};
    t_jit_parallel_ndim_worker worker{};
    worker.offset[1] = band.first;
    worker.extent[0] = out.width;
    worker.extent[1] = band.second;
    jit_tz_orvane_calc_color_ndim(&c, 2, dim, out.planes, &info, reinterpret_cast<char*>(out.row(band.first)),
                                  &worker);
  }
  color_clear_forced_path();
}

inline void run_all(const KernelContext& c, Output& out, ColorPath path) { run_bands(c, out, path, {{0, out.height}}); }

}  // namespace colortest
