/*
 * Checks how output_shape derives each output's enabled flag, element type, plane count and
 * dimensions from the object record's creation values, and how output_buffer_size, element_size
 * and output_matrix_info turn such a shape into byte counts and a matrix header. Every shape test
 * starts from fresh_record, so only the fields a test sets differ between cases. The last test
 * checks jit_tz_orvane_update_flip_offsets against each flipx and align pair in a table, plus one
 * align value outside it.
 */
#include <gtest/gtest.h>

#include <string>

#include "frames/flip_offsets.h"
#include "frames/output_matrices.h"
#include "object/jit_tz_orvane.h"

namespace {

// A Jitter object record with the creation values that decide the shapes.
t_jit_tz_orvane fresh_record() {
  // Value-initialised, so every map selector (depthmap, colormap, irmap, playermap, pointcloud)
  // starts at zero, which the first test relies on for all outputs being disabled.
  t_jit_tz_orvane x{};
  // Resolution codes as the tests read them: depthmapres 3 gives 512 by 424 and 4 gives 1920 by
  // 1080, while colormapres 5 gives 1920 by 1080 and 4 gives 512 by 424.
  x.depthmapres = 3;
  x.colormapres = 5;
  x.irmapres = 3;
  x.type = _jit_sym_long;
  x.irtype = _jit_sym_long;
  x.colortype = _jit_sym_char;
  return x;
}

// One output's wanted shape; the type is given by name and compared as text, so a failure prints a
// readable type.
struct Expected {
  bool enabled;
  const char* type;
  long planes;
  long width;
  long height;
};

// Each failure message carries the output index, so a mismatch inside a loop says which output
// broke.
void expect_shape(const t_jit_tz_orvane& x, int output, const Expected& e) {
  OutputShape s = output_shape(&x, output);
  EXPECT_EQ(s.enabled, e.enabled) << "output " << output;
  EXPECT_EQ(std::string(s.type->s_name), e.type) << "output " << output;
  EXPECT_EQ(s.planecount, e.planes) << "output " << output;
  EXPECT_EQ(s.width, e.width) << "output " << output;
  EXPECT_EQ(s.height, e.height) << "output " << output;
}

TEST(OutputShapes, DefaultsAreDisabledAtSensorResolutions) {
  t_jit_tz_orvane x = fresh_record();
  expect_shape(x, kOutputDepth, {false, "long", 1, 512, 424});
  expect_shape(x, kOutputColor, {false, "char", 4, 1920, 1080});
  expect_shape(x, kOutputInfrared, {false, "long", 1, 512, 424});
  expect_shape(x, kOutputPlayer, {false, "long", 1, 512, 424});
  // A disabled output still has nonzero dimensions, such as depth at 1 by 512 by 424, yet its
  // buffer size is zero.
  for (int i = 0; i < kOutputCount; ++i) EXPECT_EQ(output_buffer_size(output_shape(&x, i)), 0u) << i;
}

TEST(OutputShapes, ColormapValues) {
  struct Case {
    t_atom_long colormap;
    char colormapres;
    long planes;
    long width;
    long height;
  };
  // Traced from the rows: colormap 3 halves the width (1920 to 960, 512 to 256), colormap 4 drops
  // to three planes, and 1, 2 and 5 keep four planes at full width. For char, colormap 4 at res 5
  // needs 3*1920*1080 = 6,220,800 bytes.
  const Case cases[] = {
      {1, 5, 4, 1920, 1080}, {2, 5, 4, 1920, 1080}, {3, 5, 4, 960, 1080}, {4, 5, 3, 1920, 1080},
      {5, 5, 4, 1920, 1080}, {1, 4, 4, 512, 424},   {3, 4, 4, 256, 424},   {4, 4, 3, 512, 424},
  };
  for (const Case& c : cases) {
    t_jit_tz_orvane x = fresh_record();
    x.colormap = c.colormap;
    x.colormapres = c.colormapres;
    SCOPED_TRACE(testing::Message() << "colormap " << c.colormap << " res " << int(c.colormapres));
    expect_shape(x, kOutputColor, {true, "char", c.planes, c.width, c.height});
    EXPECT_EQ(output_buffer_size(output_shape(&x, kOutputColor)), size_t(c.planes * c.width * c.height));
    // Changing only the element type scales the size by its width: the same case as float32 needs
    // 4*6,220,800 = 24,883,200 bytes.
    x.colortype = _jit_sym_float32;
    EXPECT_EQ(output_buffer_size(output_shape(&x, kOutputColor)), size_t(4 * c.planes * c.width * c.height));
  }
}

TEST(OutputShapes, DepthLikeOutputsFollowDepthResolution) {
  for (char res : {char(3), char(4)}) {
    t_jit_tz_orvane x = fresh_record();
    // All depth-like maps and the point cloud are on, so every output tied to depthmapres is
    // checked at both resolutions.
    x.depthmap = x.irmap = x.playermap = 1;
    x.pointcloud = 1;
    x.depthmapres = res;
    x.irmapres = 3;  // infrared follows depthmapres, not irmapres
    const long w = res == 4 ? 1920 : 512;
    const long h = res == 4 ? 1080 : 424;
    SCOPED_TRACE(int(res));
    expect_shape(x, kOutputDepth, {true, "long", 1, w, h});
    expect_shape(x, kOutputInfrared, {true, "long", 1, w, h});
    expect_shape(x, kOutputPlayer, {true, "long", 1, w, h});
    expect_shape(x, kOutputPointCloud, {true, "float32", 3, w, h});
    // Point cloud mode 1 gives three float32 planes and mode 2 gives four, so mode 2 needs 16
    // bytes a pixel, e.g. 16*512*424 = 3,473,408 at res 3.
    x.pointcloud = 2;
    expect_shape(x, kOutputPointCloud, {true, "float32", 4, w, h});
    EXPECT_EQ(output_buffer_size(output_shape(&x, kOutputPointCloud)), size_t(16 * w * h));
  }
}

TEST(OutputShapes, TypesAndElementSizes) {
  struct Case {
    t_symbol* type;
    long size;
  };
  const Case cases[] = {{_jit_sym_char, 1}, {_jit_sym_long, 4}, {_jit_sym_float32, 4}, {_jit_sym_float64, 8}};
  for (const Case& c : cases) {
    t_jit_tz_orvane x = fresh_record();
    // An irmap value of 2 also enables infrared; its size is the element size times 512*424,
    // because depthmapres stays 3.
    x.irmap = 2;
    x.irtype = c.type;
    x.depthmap = 1;
    x.type = c.type;
    EXPECT_EQ(element_size(c.type), c.size);
    EXPECT_EQ(output_buffer_size(output_shape(&x, kOutputInfrared)), size_t(c.size * 512 * 424));
    // The depth output takes its element type from x.type.
    EXPECT_EQ(output_shape(&x, kOutputDepth).type, c.type);
  }
  // An unknown type symbol has element size 0 rather than an error.
  EXPECT_EQ(element_size(gensym("nonsense")), 0);
}

TEST(OutputShapes, MatrixInfoIsPackedAndDataReferenced) {
  t_jit_tz_orvane x = fresh_record();
  x.colormap = 4;
  x.colortype = _jit_sym_float32;
  t_jit_matrix_info info;
  // Colormap 4 with float32 means three 4-byte planes: 12 bytes a cell, 12*1920 = 23,040 bytes a
  // row and 12*1920*1080 = 24,883,200 bytes in all.
  output_matrix_info(output_shape(&x, kOutputColor), &info);
  EXPECT_EQ(info.flags, 0x8004);
  EXPECT_EQ(info.dimcount, 2);
  EXPECT_EQ(info.dim[0], 1920);
  EXPECT_EQ(info.dim[1], 1080);
  EXPECT_EQ(info.planecount, 3);
  EXPECT_EQ(info.dimstride[0], 12);
  EXPECT_EQ(info.dimstride[1], 12 * 1920);
  EXPECT_EQ(info.size, 12 * 1920 * 1080);
  EXPECT_EQ(info.type, _jit_sym_float32);
}

TEST(FlipOffsets, Table) {
  struct Case {
    int64_t flipx;
    int64_t align;
    int32_t depth;
    int32_t color;
  };
  // With flipx 0 both offsets are 0 whatever the align. With flipx 1, align 0 gives 511 and 1919,
  // one less than the 512 and 1920 widths above; align 1 gives 511 to both, and align 2 gives 1919
  // to both.
  const Case cases[] = {
      {0, 0, 0, 0}, {1, 0, 511, 1919}, {0, 1, 0, 0}, {1, 1, 511, 511}, {0, 2, 0, 0}, {1, 2, 1919, 1919},
  };
  for (const Case& c : cases) {
    t_jit_tz_orvane x{};
    // 77 acts as a sentinel, so the table shows that every row writes both offsets, zeros
    // included.
    x.depthflipoffset = x.colorflipoffset = 77;
    jit_tz_orvane_update_flip_offsets(&x, c.flipx, c.align);
    EXPECT_EQ(x.depthflipoffset, c.depth) << c.flipx << " " << c.align;
    EXPECT_EQ(x.colorflipoffset, c.color) << c.flipx << " " << c.align;
  }
  t_jit_tz_orvane x{};
  x.depthflipoffset = x.colorflipoffset = 77;
  // An align of 3 is outside the table, so both offsets keep the sentinel.
  jit_tz_orvane_update_flip_offsets(&x, 1, 3);
  EXPECT_EQ(x.depthflipoffset, 77);
  EXPECT_EQ(x.colorflipoffset, 77);
}

}  // namespace
