// The depth kernel, called directly with synthetic frames and bands: the
// per-pixel rules for each output and element type, mirroring, remapping,
// the player filter, and that band splits and the vector path change no bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "frames/depth_cloud.h"
#include "frames/depth_kernel.h"
#include "frames/kernel_context.h"
#include "frames/output_matrices.h"
#include "frames/ray_planes.h"

namespace {

// The depth frame's size; each frame and ray table below holds kPixels entries.
constexpr long kW = kDepthWidth;
constexpr long kH = kDepthHeight;
constexpr long kPixels = kW * kH;

// Owns a zeroed output buffer whose size and strides come from output_matrix_info, so the kernel
// sees the same layout a real output has.
struct KernelMatrix {
  t_jit_matrix_info info{};
  std::vector<char> bytes;

  KernelMatrix() = default;
  KernelMatrix(t_symbol* type, long planes, long width, long height) {
    output_matrix_info(OutputShape{true, type, planes, width, height}, &info);
    bytes.assign(static_cast<size_t>(info.size), 0);
  }
  // An empty matrix gives null, which is how an unused output reaches the kernel.
  char* data() { return bytes.empty() ? nullptr : bytes.data(); }
  template <typename T>
  T at(long x, long y, long plane = 0) const {
    T v;
    // memcpy reads one element at its row stride, column stride and plane, whatever the buffer's
    // alignment.
    std::memcpy(&v, bytes.data() + y * info.dimstride[1] + x * info.dimstride[0] + plane * sizeof(T), sizeof(T));
    return v;
  }
};

// Members a test does not assign stay empty and reach the kernel as null outputs.
struct Outputs {
  KernelMatrix depth, ir, player, cloud;
};

// Calls the kernel once per band, as the host's parallel calculation does:
// band b holds rows [b x rows / n, (b + 1) x rows / n).
void run_kernel(const KernelContext& c, Outputs& o, long bands, long width = kW, long height = kH) {
  for (long b = 0; b < bands; ++b) {
    // Integer division spreads the rows. For 424 rows in 7 bands, band 0 is rows 0 to 59 and band
    // 1 starts at 60 and ends before 121, so it has 61 rows.
    const long first = b * height / bands;
    const long rows = (b + 1) * height / bands - first;
    // Bands with no rows are skipped.
    if (rows == 0) continue;
    long dim[2] = {width, rows};
    t_jit_parallel_ndim_worker band{};
    band.workerid = b;
    band.workercount = bands;
    band.offset[1] = first;
    band.extent[0] = width;
    band.extent[1] = rows;
    // Each output pointer starts at the band's first row, as the host passes them; a null output
    // stays null.
    auto at_row = [first](KernelMatrix& m) { return m.data() ? m.data() + first * m.info.dimstride[1] : nullptr; };
    jit_tz_orvane_calc_depth_ndim(&c, 2, dim, 1, &o.depth.info, at_row(o.depth), &o.ir.info, at_row(o.ir),
                                  &o.player.info, at_row(o.player), &o.cloud.info, at_row(o.cloud), &band);
  }
}

// Frames of one step and a context over them; each test sets what it needs.
class DepthKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Empty frames: depth 0, infrared 0, and body index 255, which PlayerFromBodyIndex shows means
    // no player.
    depth.assign(kPixels, 0);
    ir.assign(kPixels, 0);
    bodyindex.assign(kPixels, 255);
    rays.resize(kPixels);
    for (long y = 0; y < kH; ++y)
      for (long x = 0; x < kW; ++x) rays[y * kW + x] = PointF{(x - 255.5f) / 365.0f, (211.5f - y) / 365.0f};
    c = KernelContext{};
    // An identity cloud matrix, so the cloud gives camera-space points unless a test copies in
    // another one.
    identity(c.cloudmatrix);
    c.depthframe = depth.data();
    c.irframe = ir.data();
    c.bodyindexframe = bodyindex.data();
    c.cameratable = rays.data();
    c.distmeter = 1;
  }
  // Clears any forced path, even after a failed test, so the next test runs on the machine's own
  // path.
  void TearDown() override { cloud_clear_forced_path(); }

  static void identity(float* m) {
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }

  std::vector<uint16_t> depth, ir;
  std::vector<uint8_t> bodyindex;
  std::vector<PointF> rays;
  KernelContext c{};
};

TEST_F(DepthKernelTest, DepthUnitsAndTypes) {
  struct Case {
    const char* type;
    int32_t distmeter;
    uint16_t mm;
    double expected;
  };
  const Case cases[] = {
      {"long", 1, 999, 0},     {"long", 1, 1000, 1},    {"long", 1, 1999, 1},          {"long", 1, 8000, 8},
      {"long", 0, 999, 999},   {"long", 0, 1000, 1000}, {"long", 0, 1999, 1999},       {"long", 0, 8000, 8000},
      {"long", 1, 0, 0},       {"float32", 1, 1234, static_cast<double>(1234.0f * 0.001f)},
      {"float32", 0, 65535, 65535}, {"float64", 1, 1234, 1.2340000867843628},      {"float64", 0, 77, 77},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.type) + " distmeter " + std::to_string(k.distmeter) + " mm " + std::to_string(k.mm));
    c.depthmap = 1;
    c.distmeter = k.distmeter;
    // Pixel (7, 3) is set anew in every round.
    depth[3 * kW + 7] = k.mm;
    Outputs o;
    o.depth = KernelMatrix(gensym(k.type), 1, kW, kH);
    run_kernel(c, o, 1);
    double got = 0;
    if (std::string(k.type) == "long") got = o.depth.at<int32_t>(7, 3);
    if (std::string(k.type) == "float32") got = o.depth.at<float>(7, 3);
    if (std::string(k.type) == "float64") got = o.depth.at<double>(7, 3);
    EXPECT_EQ(got, k.expected);
  }
}

TEST_F(DepthKernelTest, InfraredWithAndWithoutGamma) {
  auto tables = std::make_unique<IrGammaTables>();
  fill_ir_gamma_tables(tables.get(), 0.5);  // irgamma 2
  struct Case {
    const char* type;
    bool gamma;
    bool withTable;
    uint16_t v;
    double expected;
  };
  // g16384 is about 0.5000038. Times 65535 that is 32767.75, truncated to 32767; times 255 it is
  // 127.5, which gives 127.
  const double g16384 = std::pow(16384 * (1.0 / 65535), 0.5);
  const Case cases[] = {
      {"char", false, true, 0xABCD, 171},
      {"long", false, true, 0xABCD, 0xABCD},
      {"float32", false, true, 0xABCD, static_cast<double>(static_cast<float>(0xABCD) * 1.52590219e-05f)},
      {"float64", false, true, 0xABCD, 0xABCD * (1.0 / 65535)},
      {"long", true, true, 16384, 32767},
      {"char", true, true, 16384, 127},
      {"float32", true, true, 16384, static_cast<double>(static_cast<float>(g16384))},
      {"float64", true, true, 16384, g16384},
      {"long", true, true, 65535, 65535},
      {"char", true, true, 0, 0},
      // Without a table the kernel computes the same values.
      {"long", true, false, 16384, 32767},
      {"float64", true, false, 16384, g16384},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.type) + (k.gamma ? " gamma" : "") + (k.withTable ? "" : " no table") + " v " +
                 std::to_string(k.v));
    // An exponent of 0 turns gamma off.
    c.irexponent = k.gamma ? 0.5 : 0.0;
    // The table is given only when gamma is on and the case asks for one.
    c.irgammatables = k.gamma && k.withTable ? tables.get() : nullptr;
    ir[100 * kW + 200] = k.v;
    Outputs o;
    o.ir = KernelMatrix(gensym(k.type), 1, kW, kH);
    run_kernel(c, o, 1);
    double got = 0;
    const std::string t = k.type;
    if (t == "char") got = o.ir.at<uint8_t>(200, 100);
    if (t == "long") got = o.ir.at<int32_t>(200, 100);
    if (t == "float32") got = o.ir.at<float>(200, 100);
    if (t == "float64") got = o.ir.at<double>(200, 100);
    EXPECT_EQ(got, k.expected);
  }
}

// Every entry is the per-pixel rule's value: pow, then the type's
// conversion (toward zero for the integers).
TEST_F(DepthKernelTest, GammaTablesMatchPowForEveryValue) {
  auto tables = std::make_unique<IrGammaTables>();
  for (double e : {0.5, 1.0 / 2.2, 3.0}) {
    fill_ir_gamma_tables(tables.get(), e);
    for (size_t v = 0; v < kIrGammaTableEntries; ++v) {
      const double g = std::pow(v * (1.0 / 65535), e);
      // Every entry is compared exactly with pow(v / 65535, e); the integer types truncate, and
      // char goes through int32 first.
      ASSERT_EQ(tables->value[v], g) << v;
      ASSERT_EQ(tables->asfloat32[v], static_cast<float>(g)) << v;
      ASSERT_EQ(tables->aslong[v], static_cast<int32_t>(g * 65535)) << v;
      ASSERT_EQ(tables->aschar[v], static_cast<uint8_t>(static_cast<int32_t>(g * 255))) << v;
      ASSERT_EQ(tables->aslongnarrow[v], tables->aslong[v]) << v;
    }
    // For these exponents every long entry fits the narrow table, so the flag is set.
    EXPECT_TRUE(tables->longfitsnarrow);
  }
  // A negative or NaN exponent makes entries that 16 bits cannot hold
  // (pow(0, -1) is infinite): the kernel then reads the wide table.
  for (double e : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
    fill_ir_gamma_tables(tables.get(), e);
    EXPECT_FALSE(tables->longfitsnarrow) << e;
  }
}

// The gathered lookups give every entry of every table, the last ones
// included, and leave the row's tail to the per-pixel lookup.
TEST_F(DepthKernelTest, GatheredGammaLookupGivesEveryEntry) {
  // The gathered lookups need AVX2, so the test is skipped on a processor without it.
  if (cloud_machine_path() < CloudPath::Avx2)
    GTEST_SKIP() << "processor without AVX2: the gathered lookups run where it has it (KernelPaths says which)";
  auto tables = std::make_unique<IrGammaTables>();
  fill_ir_gamma_tables(tables.get(), 1 / 2.2);
  std::vector<uint16_t> all(kIrGammaTableEntries + 5);
  // The values descend from 65535, and the count of five over the entries leaves a tail shorter
  // than eight.
  for (size_t v = 0; v < all.size(); ++v) all[v] = static_cast<uint16_t>(65535 - v);  // the top entries first
  const long n = static_cast<long>(all.size());
  // The sentinels -1 and 7 show which outputs the lookups left alone.
  std::vector<int32_t> longs(all.size(), -1);
  std::vector<float> floats(all.size(), -1.0f);
  std::vector<double> doubles(all.size(), -1.0);
  std::vector<uint8_t> chars(all.size(), 7);
  std::vector<int32_t> narrow(all.size(), -1);
  const long done = ir_gamma_look_up32_avx2(all.data(), n, tables->aslong, longs.data());
  // Each lookup handles whole groups of eight and reports how many it did; all five must agree.
  EXPECT_EQ(done, n / 8 * 8);
  EXPECT_EQ(ir_gamma_look_up32_avx2(all.data(), n, tables->asfloat32, floats.data()), done);
  EXPECT_EQ(ir_gamma_look_up64_avx2(all.data(), n, tables->value, doubles.data()), done);
  EXPECT_EQ(ir_gamma_look_up8_avx2(all.data(), n, tables->aschar, chars.data()), done);
  EXPECT_EQ(ir_gamma_look_up16_avx2(all.data(), n, tables->aslongnarrow, narrow.data()), done);
  for (long x = 0; x < done; ++x) {
    ASSERT_EQ(longs[x], tables->aslong[all[x]]) << x;
    // memcmp compares bits, so -0 against 0 or two NaNs cannot compare loosely.
    ASSERT_EQ(std::memcmp(&floats[x], &tables->asfloat32[all[x]], sizeof(float)), 0) << x;
    ASSERT_EQ(std::memcmp(&doubles[x], &tables->value[all[x]], sizeof(double)), 0) << x;
    ASSERT_EQ(chars[x], tables->aschar[all[x]]) << x;
    // The 16-bit table's lookup widens to the same longs as the wide table.
    ASSERT_EQ(narrow[x], tables->aslong[all[x]]) << x;
  }
  // The tail past done keeps its sentinels; the per-pixel lookup is left to fill it.
  for (long x = done; x < n; ++x) {
    EXPECT_EQ(longs[x], -1);
    EXPECT_EQ(chars[x], 7);
    EXPECT_EQ(narrow[x], -1);
  }
}

TEST_F(DepthKernelTest, PlayerFromBodyIndex) {
  c.playermap = 1;
  bodyindex[0] = 255;
  bodyindex[1] = 0;
  bodyindex[2] = 5;
  Outputs o;
  o.player = KernelMatrix(_jit_sym_long, 1, kW, kH);
  run_kernel(c, o, 1);
  // 255 gives 0 and body index i gives i + 1.
  EXPECT_EQ(o.player.at<int32_t>(0, 0), 0);
  EXPECT_EQ(o.player.at<int32_t>(1, 0), 1);
  EXPECT_EQ(o.player.at<int32_t>(2, 0), 6);

  // Without a body-index frame nobody is anywhere.
  c.bodyindexframe = nullptr;
  // The matrix from the first run is reused, so the zeros show the kernel wrote them rather than
  // left them.
  run_kernel(c, o, 1);
  EXPECT_EQ(o.player.at<int32_t>(1, 0), 0);
  EXPECT_EQ(o.player.at<int32_t>(2, 0), 0);
}

// depthonlyplayers: 1 filters depth, 4 infrared, 8 the point cloud; each
// only its own output.
TEST_F(DepthKernelTest, PlayerFilterPerOutput) {
  c.depthmap = 1;
  // pointcloud 2 is the four-plane cloud. distmeter 0 keeps depths in raw units, so z equals the
  // 1500 read.
  c.pointcloud = 2;
  c.distmeter = 0;
  depth[10] = 1500;
  ir[10] = 900;
  depth[11] = 1600;
  ir[11] = 800;
  // Pixel 11 belongs to a player and pixel 10 does not.
  bodyindex[11] = 2;
  // 13 is 1 | 4 | 8: every filter at once.
  for (t_atom_long filter : {0, 1, 4, 8, 13}) {
    SCOPED_TRACE(filter);
    c.depthonlyplayers = filter;
    Outputs o;
    o.depth = KernelMatrix(_jit_sym_long, 1, kW, kH);
    o.ir = KernelMatrix(_jit_sym_long, 1, kW, kH);
    o.cloud = KernelMatrix(_jit_sym_float32, 4, kW, kH);
    run_kernel(c, o, 1);
    EXPECT_EQ(o.depth.at<int32_t>(10, 0), (filter & 1) ? 0 : 1500);
    EXPECT_EQ(o.ir.at<int32_t>(10, 0), (filter & 4) ? 0 : 900);
    EXPECT_EQ(o.cloud.at<float>(10, 0, 2), (filter & 8) ? 0.0f : 1500.0f);
    // A valid point has w = 1; a filtered one is all zero.
    EXPECT_EQ(o.cloud.at<float>(10, 0, 3), (filter & 8) ? 0.0f : 1.0f);
    // A player's pixel passes every filter.
    EXPECT_EQ(o.depth.at<int32_t>(11, 0), 1600);
    EXPECT_EQ(o.ir.at<int32_t>(11, 0), 800);
    EXPECT_EQ(o.cloud.at<float>(11, 0, 2), 1600.0f);
  }
}

// p = m x (tx d, ty d, d, 1), each row as ((m0 x + m4 y) + m8 z) + m12 in
// float32; with flipx the depth is mirrored but the ray is the output
// column's.
TEST_F(DepthKernelTest, PointCloudWithWorldTransformAndMirror) {
  const float m[16] = {0.001f, 0.0002f, -0.0003f, 0, -0.0001f, 0.00098f, 0.0002f, 0, 0.0003f, -0.00021f, 0.00095f, 0,
                       0.25f,  1.5f,    -2.0f,    1};
  std::memcpy(c.cloudmatrix, m, sizeof m);
  c.pointcloud = 1;
  std::mt19937 random(7);
  // About one pixel in five has no depth; the others are 500 to 7499.
  for (long i = 0; i < kPixels; ++i) depth[i] = (random() % 5 == 0) ? 0 : static_cast<uint16_t>(500 + random() % 7000);
  for (int flip : {0, 1}) {
    for (long planes : {3L, 4L}) {
      SCOPED_TRACE(std::to_string(planes) + " planes, flipx " + std::to_string(flip));
      c.flipx = flip;
      Outputs o;
      o.cloud = KernelMatrix(_jit_sym_float32, planes, kW, kH);
      run_kernel(c, o, 3);
      // First, middle and last rows, across three bands.
      for (long y : {0L, 211L, 423L}) {
        for (long x = 0; x < kW; ++x) {
          // The depth comes from the mirrored column, but the ray from the output column.
          const long source = y * kW + (flip ? kW - 1 - x : x);
          const float d = depth[source];
          const PointF ray = rays[y * kW + x];
          float want[4] = {0, 0, 0, 0};
          if (d != 0) {
            const float vx = ray.X * d, vy = ray.Y * d;
            // The sum is built in the kernel's order of additions, so float results match exactly.
            want[0] = ((m[0] * vx + m[4] * vy) + m[8] * d) + m[12];
            want[1] = ((m[1] * vx + m[5] * vy) + m[9] * d) + m[13];
            want[2] = ((m[2] * vx + m[6] * vy) + m[10] * d) + m[14];
            want[3] = 1;
          }
          // A zero depth gives zeros in every plane, w included.
          for (long k = 0; k < planes; ++k) ASSERT_EQ(o.cloud.at<float>(x, y, k), want[k]) << x << "," << y << " " << k;
        }
      }
    }
  }
}

TEST_F(DepthKernelTest, MirrorSwapsColumns) {
  c.depthmap = 1;
  c.playermap = 1;
  c.distmeter = 0;
  c.flipx = 1;
  depth[5 * kW + 0] = 111;
  depth[5 * kW + 511] = 222;
  ir[5 * kW + 0] = 333;
  bodyindex[5 * kW + 0] = 3;
  Outputs o;
  o.depth = KernelMatrix(_jit_sym_float32, 1, kW, kH);
  o.ir = KernelMatrix(_jit_sym_long, 1, kW, kH);
  o.player = KernelMatrix(_jit_sym_long, 1, kW, kH);
  run_kernel(c, o, 1);
  // Columns 0 and 511 swap under flipx.
  EXPECT_EQ(o.depth.at<float>(511, 5), 111.0f);
  EXPECT_EQ(o.depth.at<float>(0, 5), 222.0f);
  EXPECT_EQ(o.ir.at<int32_t>(511, 5), 333);
  // Body index 3 at source column 0 becomes player 4 at column 511; column 0 reads source 511,
  // which has 255 and so gives 0.
  EXPECT_EQ(o.player.at<int32_t>(511, 5), 4);
  EXPECT_EQ(o.player.at<int32_t>(0, 5), 0);
}

// Without a depth frame every depth is 0 and every point zero; without an
// infrared frame the infrared output keeps what it held.
TEST_F(DepthKernelTest, MissingFramesReadAsNothing) {
  c.depthmap = 1;
  c.pointcloud = 2;
  c.depthframe = nullptr;
  c.irframe = nullptr;
  Outputs o;
  o.depth = KernelMatrix(_jit_sym_long, 1, kW, kH);
  o.ir = KernelMatrix(_jit_sym_long, 1, kW, kH);
  o.cloud = KernelMatrix(_jit_sym_float32, 4, kW, kH);
  // Outputs are prefilled with 0x7F bytes, a finite float and a large long, so any zero proves a
  // write.
  std::memset(o.depth.data(), 0x7F, o.depth.bytes.size());
  std::memset(o.ir.data(), 0x7F, o.ir.bytes.size());
  std::memset(o.cloud.data(), 0x7F, o.cloud.bytes.size());
  run_kernel(c, o, 2);
  EXPECT_EQ(o.depth.at<int32_t>(100, 100), 0);
  for (long k = 0; k < 4; ++k) EXPECT_EQ(o.cloud.at<float>(100, 100, k), 0.0f);
  EXPECT_EQ(o.ir.at<int32_t>(100, 100), 0x7F7F7F7F);
}

// Align 2: every colour pixel takes the depth pixel its depth-space point
// rounds to (ties to even); points off the frame or not finite give zeros.
TEST_F(DepthKernelTest, RemapFromColourPixels) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Every point starts at negative infinity, so colour pixels not set below come out as zeros.
  std::vector<DepthSpacePoint> points(static_cast<size_t>(kColorWidth * kColorHeight), DepthSpacePoint{-inf, -inf});
  struct Case {
    long colorX;
    DepthSpacePoint point;
    long sourceX, sourceY;  // -1: no source
  };
  const Case cases[] = {
      {0, {10.5f, 3.5f}, 10, 4},     {1, {11.5f, 2.5f}, 12, 2},   {2, {-0.4f, 0.0f}, 0, 0},
      {3, {511.4f, 423.4f}, 511, 423}, {4, {511.6f, 0.0f}, -1, -1}, {5, {0.0f, 423.6f}, -1, -1},
      {6, {-0.6f, 5.0f}, -1, -1},    {7, {nan, 5.0f}, -1, -1},    {8, {5.0f, inf}, -1, -1},
      {9, {3e9f, 5.0f}, -1, -1},
  };
  const long row = 700;
  for (const Case& k : cases) points[row * kColorWidth + k.colorX] = k.point;
  for (long y = 0; y < kH; ++y)
    for (long x = 0; x < kW; ++x) {
      // Each depth, infrared and body value depends on both x and y, so an output shows which
      // source pixel it came from. Every body index is a player, 0 to 5.
      depth[y * kW + x] = static_cast<uint16_t>(1000 + x + y);
      ir[y * kW + x] = static_cast<uint16_t>(3 * x + y);
      bodyindex[y * kW + x] = static_cast<uint8_t>((x + y) % 6);
    }
  c.depthpoints = points.data();
  c.depthmap = 1;
  c.playermap = 1;
  c.pointcloud = 2;
  c.distmeter = 0;
  for (int flip : {0, 1}) {
    SCOPED_TRACE(flip);
    c.flipx = flip;
    Outputs o;
    o.depth = KernelMatrix(_jit_sym_long, 1, kColorWidth, kColorHeight);
    o.ir = KernelMatrix(_jit_sym_long, 1, kColorWidth, kColorHeight);
    o.player = KernelMatrix(_jit_sym_long, 1, kColorWidth, kColorHeight);
    o.cloud = KernelMatrix(_jit_sym_float32, 4, kColorWidth, kColorHeight);
    // Four bands over outputs the size of the colour image.
    run_kernel(c, o, 4, kColorWidth, kColorHeight);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.colorX);
      // Under flipx, colour column c is written at the mirrored column.
      const long x = flip ? kColorWidth - 1 - k.colorX : k.colorX;
      if (k.sourceX < 0) {
        EXPECT_EQ(o.depth.at<int32_t>(x, row), 0);
        EXPECT_EQ(o.ir.at<int32_t>(x, row), 0);
        EXPECT_EQ(o.player.at<int32_t>(x, row), 0);
        for (long p = 0; p < 4; ++p) EXPECT_EQ(o.cloud.at<float>(x, row, p), 0.0f);
        continue;
      }
      const long s = k.sourceY * kW + k.sourceX;
      EXPECT_EQ(o.depth.at<int32_t>(x, row), depth[s]);
      EXPECT_EQ(o.ir.at<int32_t>(x, row), ir[s]);
      EXPECT_EQ(o.player.at<int32_t>(x, row), bodyindex[s] + 1);
      // The ray of the source pixel, its x negated when mirrored.
      const float d = depth[s];
      // Identity matrix and raw units: the point is the source ray times the depth, with X negated
      // when mirrored.
      EXPECT_EQ(o.cloud.at<float>(x, row, 0), (flip ? -rays[s].X : rays[s].X) * d);
      EXPECT_EQ(o.cloud.at<float>(x, row, 1), rays[s].Y * d);
      EXPECT_EQ(o.cloud.at<float>(x, row, 2), d);
      EXPECT_EQ(o.cloud.at<float>(x, row, 3), 1.0f);
    }
    // A row without any depth-space point is all zero.
    EXPECT_EQ(o.depth.at<int32_t>(100, 0), 0);
  }
}

// Full frames of every output and type: one band, 7 and one per row give
// the same bytes, and so does the per-pixel path.
TEST_F(DepthKernelTest, BandsAndVectorPathChangeNoByte) {
  std::mt19937 random(11);
  for (long i = 0; i < kPixels; ++i) {
    depth[i] = (random() % 7 == 0) ? 0 : static_cast<uint16_t>(random() % 9000);
    ir[i] = static_cast<uint16_t>(random());
    // About a third of pixels get a player index; the rest are 255.
    bodyindex[i] = (random() % 3 == 0) ? static_cast<uint8_t>(random() % 6) : 255;
    // Each ray is nudged a little, so a path that used the wrong column's ray would show.
    rays[i].X += static_cast<float>(random() % 1000) * 1e-6f;
  }
  const float m[16] = {1.1f, 0.1f, -0.2f, 0, 0.05f, 0.9f, 0.3f, 0, -0.1f, 0.2f, 1.3f, 0, 5.5f, -7.25f, 100.0f, 1};
  std::memcpy(c.cloudmatrix, m, sizeof m);
  c.depthmap = 1;
  c.playermap = 1;
  // A negative exponent leaves the narrow long table unused.
  auto tables = std::make_unique<IrGammaTables>();
  auto negative = std::make_unique<IrGammaTables>();
  fill_ir_gamma_tables(tables.get(), 1 / 2.2);
  fill_ir_gamma_tables(negative.get(), -0.5);
  struct Setting {
    long planes;
    int flip;
    double exponent;  // 0: no gamma
    const char* depthtype;
    const char* irtype;
    t_atom_long filters;  // depthonlyplayers
  };
  // The settings cover both plane counts, both mirrors, every depth and infrared type, no gamma,
  // positive and negative gamma, and each filter combination.
  const Setting settings[] = {
      {4, 0, 0.0, "long", "long", 8},          {3, 1, 1 / 2.2, "float32", "char", 8},
      {4, 1, 0.0, "float64", "float32", 8},    {3, 0, 1 / 2.2, "long", "float64", 8},
      {4, 0, 1 / 2.2, "long", "long", 8},      {3, 1, 1 / 2.2, "float64", "float32", 8},
      {4, 1, -0.5, "long", "long", 8},         {4, 1, 0.0, "float32", "char", 1 | 4 | 8},
      {3, 0, 0.0, "long", "float64", 1 | 4},   {4, 1, 0.0, "float64", "long", 1},
      {4, 0, 0.0, "float32", "float32", 4},    {3, 1, 0.0, "float32", "long", 1 | 8},
      {3, 0, 0.0, "long", "float32", 0}};
  for (const Setting& s : settings) {
    SCOPED_TRACE(std::to_string(s.planes) + " planes, flip " + std::to_string(s.flip) + " " + s.depthtype + " " +
                 s.irtype + " exponent " + std::to_string(s.exponent) + " filters " + std::to_string(s.filters));
    c.depthonlyplayers = s.filters;
    c.pointcloud = s.planes == 3 ? 1 : 2;
    c.flipx = s.flip;
    c.irexponent = s.exponent;
    // No tables without gamma; a negative exponent gets the tables whose long entries don't fit
    // the narrow table.
    c.irgammatables = s.exponent == 0.0 ? nullptr : s.exponent < 0 ? negative.get() : tables.get();
    // Each run gets fresh zeroed outputs, so no run can inherit another's bytes.
    auto fresh = [&] {
      Outputs o;
      o.depth = KernelMatrix(gensym(s.depthtype), 1, kW, kH);
      o.ir = KernelMatrix(gensym(s.irtype), 1, kW, kH);
      o.player = KernelMatrix(_jit_sym_long, 1, kW, kH);
      o.cloud = KernelMatrix(_jit_sym_float32, s.planes, kW, kH);
      return o;
    };
    Outputs one = fresh();
    run_kernel(c, one, 1);
    // Seven bands, then one band per row.
    for (long bands : {7L, kH}) {
      Outputs many = fresh();
      run_kernel(c, many, bands);
      EXPECT_EQ(many.depth.bytes, one.depth.bytes) << bands;
      EXPECT_EQ(many.ir.bytes, one.ir.bytes) << bands;
      EXPECT_EQ(many.player.bytes, one.player.bytes) << bands;
      EXPECT_EQ(many.cloud.bytes, one.cloud.bytes) << bands;
    }
    // Every path the processor has gives the per-pixel path's bytes.
    cloud_force_path(CloudPath::Scalar);
    Outputs scalar = fresh();
    run_kernel(c, scalar, 1);
    // The rays laid out once, as the box does when the table loads, and
    // row by row in the kernel.
    std::vector<float> planes(ray_planes_floats(kPixels));
    prepare_ray_planes(rays.data(), kW, kH, planes.data());
    // With null the kernel lays out the rays itself, row by row; otherwise it reads the prepared
    // planes.
    for (const float* prepared : {static_cast<const float*>(nullptr), static_cast<const float*>(planes.data())}) {
      c.rayplanes = prepared;
      for (CloudPath path : {CloudPath::Sse2, CloudPath::Avx2, CloudPath::Avx512}) {
        cloud_force_path(path);
        Outputs vector = fresh();
        run_kernel(c, vector, 1);
        SCOPED_TRACE(prepared ? "prepared rays" : "rays laid out per row");
        // The path printed on failure is the one that actually ran.
        EXPECT_EQ(vector.cloud.bytes, scalar.cloud.bytes) << static_cast<int>(cloud_active_path());
        EXPECT_EQ(vector.depth.bytes, scalar.depth.bytes);
        EXPECT_EQ(vector.ir.bytes, scalar.ir.bytes) << static_cast<int>(cloud_active_path());
        EXPECT_EQ(vector.player.bytes, scalar.player.bytes);
      }
    }
    // Reset before the next setting, so it starts on the machine's own path with no prepared
    // planes.
    c.rayplanes = nullptr;
    cloud_clear_forced_path();
  }
}

// Every column's X and Y has its own place in the planes, in full blocks of
// eight (lanes 0 2 4 6 1 3 5 7) and in a row's short last block.
TEST(RayPlanes, EveryRayLandsInItsOwnSlot) {
  // Widths that are whole blocks of eight, and widths with a short last block.
  for (long width : {8L, 13L, 16L, 21L}) {
    SCOPED_TRACE(width);
    std::vector<PointF> row(static_cast<size_t>(width));
    for (long x = 0; x < width; ++x) row[x] = PointF{static_cast<float>(x), static_cast<float>(1000 + x)};
    std::vector<float> planes(ray_planes_floats(width), -1.0f);
    prepare_ray_planes(row.data(), width, 1, planes.data());
    // The columns below full are in whole blocks of eight.
    const long full = width & ~7L;
    for (long x = 0; x < width; ++x) {
      const long block = x & ~7L;
      const long k = x - block;
      // In a full block, even k sits at k / 2 and odd k at 4 + k / 2 (k = 3 sits at 5); a short
      // block keeps its order.
      const long lane = x < full ? (k % 2 == 0 ? k / 2 : 4 + k / 2) : k;
      const long length = x < full ? 8 : width - full;
      // Each block holds its X values, then its Y values. For width 13 and x = 10: block 8, k 2,
      // length 5, so X is at 18 and Y at 23.
      EXPECT_EQ(planes[2 * block + lane], static_cast<float>(x)) << x;
      EXPECT_EQ(planes[2 * block + length + lane], static_cast<float>(1000 + x)) << x;
    }
  }
}

// A table reloaded after prepared planes were made: the planes prepared
// again give the per-pixel path's cloud through the new rays, mirrored or
// not, in both plane counts.
TEST_F(DepthKernelTest, ReloadedTableAndItsPlanesGiveTheScalarCloud) {
  std::mt19937 random(5);
  for (long i = 0; i < kPixels; ++i) depth[i] = (random() % 5 == 0) ? 0 : static_cast<uint16_t>(random() % 8000);
  const float m[16] = {0.9f, 0.2f, 0.1f, 0, -0.3f, 1.1f, 0.05f, 0, 0.2f, -0.1f, 0.95f, 0, 1.5f, 800.0f, -3.0f, 1};
  std::memcpy(c.cloudmatrix, m, sizeof m);
  std::vector<float> planes(ray_planes_floats(kPixels));
  for (int table = 0; table < 2; ++table) {
    if (table == 1)
      for (long i = 0; i < kPixels; ++i) rays[i] = PointF{rays[i].X * 0.73f + 1e-5f * (i % 97), rays[i].Y * 1.31f};
    // The planes are prepared again from the reloaded rays before any comparison.
    prepare_ray_planes(rays.data(), kW, kH, planes.data());
    for (int flip : {0, 1})
      for (long cloudPlanes : {3L, 4L}) {
        SCOPED_TRACE("table " + std::to_string(table) + ", flip " + std::to_string(flip) + ", " +
                     std::to_string(cloudPlanes) + " planes");
        c.flipx = flip;
        c.pointcloud = cloudPlanes == 3 ? 1 : 2;
        Outputs scalar;
        scalar.cloud = KernelMatrix(_jit_sym_float32, cloudPlanes, kW, kH);
        // The reference is the per-pixel path without prepared planes.
        c.rayplanes = nullptr;
        cloud_force_path(CloudPath::Scalar);
        run_kernel(c, scalar, 1);
        c.rayplanes = planes.data();
        for (CloudPath path : {CloudPath::Avx2, CloudPath::Avx512}) {
          cloud_force_path(path);
          Outputs vector;
          vector.cloud = KernelMatrix(_jit_sym_float32, cloudPlanes, kW, kH);
          // Three bands, so the prepared planes are read from inside a band as well.
          run_kernel(c, vector, 3);
          EXPECT_EQ(vector.cloud.bytes, scalar.cloud.bytes) << static_cast<int>(cloud_active_path());
        }
        cloud_clear_forced_path();
      }
  }
}

// A band that does not fit the frames (a shape the frame step would have
// refused) is left alone rather than read past the frames.
TEST_F(DepthKernelTest, BandOutsideTheFramesWritesNothing) {
  c.depthmap = 1;
  depth.assign(kPixels, 1000);
  Outputs o;
  o.depth = KernelMatrix(_jit_sym_long, 1, kColorWidth, kColorHeight);
  // A colour-sized band over depth-sized frames: every byte must stay 0 even though each depth is
  // 1000.
  run_kernel(c, o, 1, kColorWidth, kColorHeight);
  for (char b : o.depth.bytes) ASSERT_EQ(b, 0);
}

}  // namespace
