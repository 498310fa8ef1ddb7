// The colour kernel's walks: the vector paths against the table-driven one
// on random frames, and the rules of each walk (visibility, players,
// mirroring, missing frames, outputs that do not fit).
#include <cmath>
#include <limits>
#include <random>

#include "color_fixture.h"

// In the fixture's namespace rather than using it: its names stay out of
// the test files compiled after this one in the same unit.
namespace colortest {
namespace {
using Bands = std::vector<std::pair<long, long>>;

// A random point on a grid of halves (ties included), sometimes outside
// the frame or not a number at all.
float random_coord(std::mt19937& rng, long size) {
  // One draw in 20 each gives NaN, an infinity, a point just past an edge, or a value too large
  // for any 32-bit integer; the other 16 in 20 fall on the grid of halves.
  const int kind = static_cast<int>(rng() % 20);
  if (kind == 0) return std::numeric_limits<float>::quiet_NaN();
  if (kind == 1) return (rng() & 1) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  // Rounded to nearest, -0.6 gives -1 and size - 0.4 gives size, one step outside either edge.
  if (kind == 2) return (rng() & 1) ? -0.6f : static_cast<float>(size) - 0.4f;
  if (kind == 3) return 3.0e9f;
  // Twice the size of draws of halves from 0 to size - 0.5, less 0, 0.25 or 0.5: a draw of 3 with
  // offset 2 gives 1.5 - 0.5 = 1.0, and a draw of 0 with offset 2 gives -0.5, a tie that rounds to
  // zero.
  return static_cast<float>(rng() % static_cast<unsigned>(2 * size)) * 0.5f - 0.25f * static_cast<float>(rng() % 3);
}

// A fixed seed gives the same frame on every run, so a failing comparison can be repeated.
Frames random_frames(unsigned seed) {
  std::mt19937 rng(seed);
  Frames f;
  for (auto& b : f.color) b = static_cast<uint8_t>(rng());
  // Bodies as blocks of rows and columns, no body elsewhere.
  for (long y = 0; y < kDepthHeight; ++y)
    for (long x = 0; x < kDepthWidth; ++x)
      f.body[y * kDepthWidth + x] = ((x / 37 + y / 29) % 3 == 0) ? static_cast<uint8_t>((x / 37) % 6) : 255;
  // Depths run from 500 to 4499 and are never zero.
  for (auto& d : f.depth) d = static_cast<uint16_t>(500 + rng() % 4000);
  // About one block in eight is 0, the value the visibility test treats as a block with no
  // recorded depth.
  for (auto& d : f.depthincolor) d = (rng() % 8 == 0) ? 0 : static_cast<uint16_t>(500 + rng() % 4000);
  for (auto& p : f.colorpoints) p = {random_coord(rng, kColorWidth), random_coord(rng, kColorHeight)};
  for (auto& p : f.depthpoints) p = {random_coord(rng, kDepthWidth), random_coord(rng, kDepthHeight)};
  return f;
}

// `align` picks which point buffers make_context sets: 0 none, 1 the colour points (depth-space
// output), 2 the depth points (player filter in colour space).
struct Walk {
  const char* name;
  int align;
  t_atom_long depthonlyplayers;
  int32_t depthvis;
};

const Walk kWalks[] = {
    {"full", 0, 0, 0},           {"full, filter without points", 0, 2, 0}, {"depth space", 1, 0, 0},
    {"depth space, visibility and players", 1, 2, 50}, {"full, points unused", 2, 0, 0},
    {"full, player filter", 2, 2, 0},
};

// Split 0 gives two rows at the top, one single row, three rows in the middle and the last two
// rows. In depth space split 1 gives bands that each start where the previous one ends, from row
// 0.
Bands band_split(int split, long height) {
  if (split == 0) return {{0, 2}, {2, 1}, {height / 2 - 3, 3}, {height - 2, 2}};
  // Whole frame in uneven bands in depth space; a few odd bands otherwise.
  if (height == kDepthHeight) return {{0, 100}, {100, 1}, {101, 200}, {301, 123}};
  return {{100, 5}, {105, 1}, {106, 7}, {1079, 1}};
}

// Every combination of walk, layout, type, mirroring and band split is run on the scalar path and
// then on each vector path. The whole output, including rows outside the bands, must match byte
// for byte.
TEST(ColorKernel, VectorPathsEqualTablesOnRandomFrames) {
  init_tables_once();
  const std::vector<ColorPath> paths = vector_paths();
  if (paths.empty()) GTEST_SKIP() << "no vector path on this processor";
  const Frames f = random_frames(7);
  for (const Walk& w : kWalks) {
    for (t_atom_long colormap : {1, 3, 4, 5}) {
      for (bool isfloat : {false, true}) {
        // Depth-space shape only for align 1, the one walk that sets colour points; any other
        // pairing would write nothing.
        Output reference(colormap, isfloat, w.align == 1);
        Output out(colormap, isfloat, w.align == 1);
        for (bool flip : {false, true}) {
          const KernelContext ctx = make_context(f, colormap, w.align, flip, w.depthonlyplayers, w.depthvis);
          for (int split = 0; split < 2; ++split) {
            // Both outputs are reset before each run, so rows outside the current bands hold
            // canaries in both and nothing from an earlier flip or split is left to compare.
            reference.reset();
            const Bands bands = band_split(split, reference.height);
            run_bands(ctx, reference, ColorPath::Scalar, bands);
            for (ColorPath path : paths) {
              out.reset();
              run_bands(ctx, out, path, bands);
              ASSERT_TRUE(out.rows_equal(reference, 0, out.height))
                  << path_name(path) << ", " << w.name << ", colormap " << colormap << (isfloat ? " float32" : " char")
                  << (flip ? " flipped" : "") << ", split " << split;
              ASSERT_TRUE(out.canaries_intact());
            }
          }
        }
      }
    }
  }
}

// A gap of 4 makes the stride rowbytes + 4. A float ARGB row is a multiple of 16 bytes, so row 3
// starts 12 bytes past a 16-byte boundary, while the reference keeps the default gap and stays
// aligned.
TEST(ColorKernel, Float32RowsThatAreNotAlignedTakePlainStores) {
  init_tables_once();
  const Frames f = random_frames(11);
  for (int align : {0, 1}) {
    Output reference(1, true, align == 1);
    Output unaligned(1, true, align == 1, 4);
    const KernelContext ctx = make_context(f, 1, align);
    run_bands(ctx, reference, ColorPath::Scalar, {{3, 4}});
    for (ColorPath path : vector_paths()) {
      run_bands(ctx, unaligned, path, {{3, 4}});
      for (long y = 3; y < 7; ++y)
        ASSERT_EQ(std::memcmp(unaligned.row(y), reference.row(y), static_cast<size_t>(reference.rowbytes)), 0)
            << path_name(path);
      EXPECT_TRUE(unaligned.canaries_intact());
    }
  }
}

// The rules of the walks, on every path.
class ColorWalks : public ::testing::TestWithParam<ColorPath> {
 protected:
  void SetUp() override { init_tables_once(); }
  // Copies the first four bytes of a pixel into a vector, so a failed EXPECT_EQ prints them; for a
  // three-plane layout the fourth byte is not part of the pixel.
  std::vector<uint8_t> argb(const Output& o, long y, long x) {
    const uint8_t* p = o.pixel(y, x);
    return {p[0], p[1], p[2], p[3]};
  }
  std::vector<uint8_t> bytes4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return {a, b, c, d}; }
  // A fresh frame for each test: colour and depth zero, no body anywhere (255), default points.
  Frames f;
};

TEST_P(ColorWalks, DepthSpaceHidesWhatLiesBehindByDepthvis) {
  // Depth pixels 0 and 1 of row 0 see colour pixel (100, 50), whose 4 x 4
  // block holds 1000 mm: 60 mm behind is hidden, 40 mm is not.
  f.set_macropixel(50, 50, 128, 128, 128, 128);
  f.colorpoints[0] = {100.0f, 50.0f};
  // Rounds to (100, 50), the same colour pixel as the first point.
  f.colorpoints[1] = {100.4f, 49.6f};
  // Block row 50 / 4 = 12 and block column 100 / 4 = 25 of the block depths.
  f.depthincolor[(50 / 4) * kBlockColumns + 100 / 4] = 1000;
  // 1060 - 1000 = 60 exceeds depthvis 50, so this pixel is hidden (every byte zero, alpha
  // included); 1040 is 40 behind and stays.
  f.depth[0] = 1060;
  f.depth[1] = 1040;
  Output out(1, false, true);
  run_bands(make_context(f, 1, 1, false, 0, 50), out, GetParam(), {{0, 1}});
  EXPECT_EQ(argb(out, 0, 0), bytes4(0, 0, 0, 0));
  EXPECT_EQ(argb(out, 0, 1), bytes4(255, 128, 128, 128));
  // Without the test both are coloured.
  run_bands(make_context(f, 1, 1, false, 0, 0), out, GetParam(), {{0, 1}});
  EXPECT_EQ(argb(out, 0, 0), bytes4(255, 128, 128, 128));
  // A block with no recorded depth hides anything deeper than depthvis.
  f.depthincolor[(50 / 4) * kBlockColumns + 100 / 4] = 0;
  run_bands(make_context(f, 1, 1, false, 0, 50), out, GetParam(), {{0, 1}});
  EXPECT_EQ(argb(out, 0, 1), bytes4(0, 0, 0, 0));
  EXPECT_TRUE(out.canaries_intact());
}

// Pixel n of row 0 has luma 10 + n and neutral chroma, so the R plane reads back the column the
// point rounded to.
TEST_P(ColorWalks, DepthSpaceRoundsPointsToNearestEvenAndBlanksInvalidOnes) {
  for (long x = 0; x < 8; ++x) f.set_macropixel(0, x, static_cast<uint8_t>(10 + 2 * x), 128,
                                                static_cast<uint8_t>(11 + 2 * x), 128);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Ties round to even: 0.5 to 0, 1.5 and 2.5 to 2, and -0.5 to 0. -0.6 rounds to -1, 1919.5 to
  // 1920 and 1079.6 to 1080, all outside; NaN or infinity in either coordinate blanks the pixel.
  const ColorSpacePoint points[] = {{0.5f, 0.0f}, {1.5f, 0.0f}, {2.5f, 0.4f}, {3.49f, -0.5f},
                                    {nan, 0.0f},  {0.0f, inf},  {-0.6f, 0.0f}, {1919.5f, 0.0f},
                                    {0.0f, 1079.6f}, {-inf, nan}};
  const int expected_luma[] = {10, 12, 12, 13, -1, -1, -1, -1, -1, -1};
  for (long i = 0; i < 10; ++i) f.colorpoints[static_cast<size_t>(i)] = points[i];
  for (bool isfloat : {false, true}) {
    Output out(1, isfloat, true);
    run_bands(make_context(f, 1, 1), out, GetParam(), {{0, 1}});
    for (long i = 0; i < 10; ++i) {
      if (expected_luma[i] < 0) {
        // A blanked pixel has every byte zero, alpha included, in both types.
        for (long k = 0; k < out.elembytes; ++k) EXPECT_EQ(out.pixel(0, i)[k], 0) << i;
      } else if (!isfloat) {
        EXPECT_EQ(out.pixel(0, i)[1], expected_luma[i]) << i;
        EXPECT_EQ(out.pixel(0, i)[0], 255) << i;
      } else {
        // Float output is luma times the float32 constant here, compared exactly.
        EXPECT_EQ(out.channel(0, i, 1), static_cast<float>(expected_luma[i]) * 0.0039215689f) << i;
      }
    }
  }
}

// Both depth pixels see colour pixel (0, 0) with luma 90; only pixel 1 lies on a body (index 3),
// so only it is coloured in RGBA.
TEST_P(ColorWalks, DepthSpacePlayersOnly) {
  f.set_macropixel(0, 0, 90, 128, 90, 128);
  f.colorpoints[0] = f.colorpoints[1] = {0.0f, 0.0f};
  f.body[0] = 255;
  f.body[1] = 3;
  Output out(5, false, true);
  run_bands(make_context(f, 5, 1, false, 2), out, GetParam(), {{0, 1}});
  EXPECT_EQ(argb(out, 0, 0), bytes4(0, 0, 0, 0));
  EXPECT_EQ(argb(out, 0, 1), bytes4(90, 90, 90, 255));
  // Without a body-index frame no pixel shows a player.
  KernelContext c = make_context(f, 5, 1, false, 2);
  c.bodyindexframe = nullptr;
  run_bands(c, out, GetParam(), {{0, 1}});
  EXPECT_EQ(argb(out, 0, 1), bytes4(0, 0, 0, 0));
}

// Each UYVY element covers depth pixels 2i and 2i + 1. The expected chroma is the macropixel's of
// the even-indexed pixel, or 128 when that pixel is blank, and a blank pixel's luma is 0.
// Mirroring reverses the elements and swaps the two lumas inside each, but the chroma still
// follows the even-indexed pixel.
TEST_P(ColorWalks, DepthSpaceUyvyPairs) {
  f.set_macropixel(0, 0, 40, 60, 41, 70);  // colour pixels 0 and 1
  f.set_macropixel(0, 1, 50, 80, 51, 90);  // colour pixels 2 and 3
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Element 0: both seen; element 1: first blank; element 2: second blank.
  const ColorSpacePoint points[] = {{1.0f, 0.0f}, {2.0f, 0.0f}, {nan, nan}, {3.0f, 0.0f}, {0.0f, 0.0f}, {nan, 0.0f}};
  for (long i = 0; i < 6; ++i) f.colorpoints[static_cast<size_t>(i)] = points[i];
  for (bool flip : {false, true}) {
    Output out(3, false, true);
    run_bands(make_context(f, 3, 1, flip), out, GetParam(), {{0, 1}});
    // Element i lands at 255 - i when mirrored.
    auto at = [&](long i) { return argb(out, 0, flip ? 255 - i : i); };
    if (!flip) {
      EXPECT_EQ(at(0), bytes4(60, 41, 70, 50));
      EXPECT_EQ(at(1), bytes4(128, 0, 128, 51));
      EXPECT_EQ(at(2), bytes4(60, 40, 70, 0));
    } else {
      EXPECT_EQ(at(0), bytes4(60, 50, 70, 41));
      EXPECT_EQ(at(1), bytes4(128, 51, 128, 0));
      EXPECT_EQ(at(2), bytes4(60, 0, 70, 40));
    }
    EXPECT_TRUE(out.canaries_intact());
  }
}

// Colour row 7: macropixel 0 has players at both pixels, macropixel 1 at
// its first only, macropixel 2 at none.
class ColorFilter : public ColorWalks {
 protected:
  // Colour pixels 0 to 2 all round to depth pixel (20, 10), which holds body 2; pixel 3 maps to a
  // pixel with no body, pixel 4 is NaN and pixel 5 lies outside.
  void SetUp() override {
    ColorWalks::SetUp();
    for (long m = 0; m < 3; ++m) f.set_macropixel(7, m, 100, 200, 110, 60);
    f.body[10 * kDepthWidth + 20] = 2;
    const long row = 7 * kColorWidth;
    f.depthpoints[row + 0] = f.depthpoints[row + 1] = f.depthpoints[row + 2] = {20.3f, 9.6f};
    f.depthpoints[row + 3] = {21.0f, 10.0f};
    f.depthpoints[row + 4] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    f.depthpoints[row + 5] = {20.0f, 10.0f};
    // Only X changes, so pixel 5 stays in row 10 but falls left of the depth frame.
    f.depthpoints[row + 5].X = -20.0f;
  }
};

TEST_P(ColorFilter, PixelsOutsidePlayersAreBlackAndOpaque) {
  for (bool flip : {false, true}) {
    Output out(1, false, false);
    run_bands(make_context(f, 1, 2, flip, 2), out, GetParam(), {{7, 1}});
    auto at = [&](long x) { return argb(out, 7, flip ? 1919 - x : x); };
    // The expected colours are built from the tables: R = Y + red[V], G = Y + green[U][V] and B =
    // Y + blue[U], clamped to 0 to 255.
    const YuvToRgbTables& t = g_yuvToRgbTables;
    auto sat = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    EXPECT_EQ(at(0), bytes4(255, sat(100 + t.red[60]), sat(100 + t.green[200][60]), sat(100 + t.blue[200])));
    EXPECT_EQ(at(1), bytes4(255, sat(110 + t.red[60]), sat(110 + t.green[200][60]), sat(110 + t.blue[200])));
    // Pixel 2 is a player but its partner pixel 3 is not, so its chroma is treated as neutral and
    // it shows its luma 100 as grey.
    EXPECT_EQ(at(2), bytes4(255, 100, 100, 100));  // pair with a pixel outside: neutral chroma
    EXPECT_EQ(at(3), bytes4(255, 0, 0, 0));
    EXPECT_EQ(at(4), bytes4(255, 0, 0, 0));
    EXPECT_EQ(at(5), bytes4(255, 0, 0, 0));
    EXPECT_EQ(at(100), bytes4(255, 0, 0, 0));
  }
  // UYVY under the filter: element 0 keeps all four bytes, while in element 1 the outside pixel's
  // luma becomes 0 and the chroma turns neutral.
  Output uyvy(3, false, false);
  run_bands(make_context(f, 3, 2, false, 2), uyvy, GetParam(), {{7, 1}});
  EXPECT_EQ(argb(uyvy, 7, 0), bytes4(200, 100, 60, 110));
  EXPECT_EQ(argb(uyvy, 7, 1), bytes4(128, 100, 128, 0));
  EXPECT_EQ(argb(uyvy, 7, 2), bytes4(128, 0, 128, 0));
  run_bands(make_context(f, 3, 2, true, 2), uyvy, GetParam(), {{7, 1}});
  // Element 958 is element 1 mirrored, since element 0 lands at 959, so the two lumas swap.
  EXPECT_EQ(argb(uyvy, 7, 958), bytes4(128, 0, 128, 100));
  Output fl(1, true, false);
  run_bands(make_context(f, 1, 2, false, 2), fl, GetParam(), {{7, 1}});
  // Pixel 5, outside any player, is opaque black in float32: alpha 1 and RGB 0.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(fl.channel(7, 5, c), c == 0 ? 1.0f : 0.0f);
}

TEST_P(ColorFilter, WithoutBodyIndexEveryPixelIsBlack) {
  KernelContext c = make_context(f, 4, 2, false, 2);
  c.bodyindexframe = nullptr;
  Output out(4, false, false);
  run_bands(c, out, GetParam(), {{7, 1}});
  // The RGB layout has three planes, so only three bytes per pixel are checked.
  for (long x : {0L, 1L, 2L, 1919L}) {
    const uint8_t* p = out.pixel(7, x);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0, 0, 0}));
  }
  EXPECT_TRUE(out.canaries_intact());
}

// A player filter without depth points must change nothing.
TEST_P(ColorFilter, WithoutDepthPointsTheImageIsUnfiltered) {
  Output plain(1, false, false), filtered(1, false, false);
  run_bands(make_context(f, 1, 0), plain, GetParam(), {{7, 1}});
  run_bands(make_context(f, 1, 0, false, 2), filtered, GetParam(), {{7, 1}});
  EXPECT_TRUE(filtered.rows_equal(plain, 7, 1));
  // Pixel 5, which the filter would black out, keeps the same red as pixel 1, which has the same
  // luma and chroma.
  EXPECT_EQ(argb(filtered, 7, 5)[1], argb(filtered, 7, 1)[1]);
}

TEST_P(ColorWalks, MissingFramesAndOutputsThatDoNotFit) {
  // No colour frame: nothing is written.
  KernelContext c = make_context(f, 1, 0);
  c.colorframe = nullptr;
  Output out(1, false, false);
  run_bands(c, out, GetParam(), {{0, 2}});
  // The canary at the first byte shows that band 0 to 1 was not touched.
  EXPECT_EQ(out.row(0)[0], kCanary);
  // Float32 UYVY: nothing is written.
  Output fuyvy(3, true, false);
  run_bands(make_context(f, 3, 0), fuyvy, GetParam(), {{0, 2}});
  EXPECT_EQ(fuyvy.row(0)[0], kCanary);
  EXPECT_EQ(fuyvy.row(1)[100], kCanary);
  // An output of the depth-space shape without alignment (and the reverse).
  Output small(1, false, true);
  run_bands(make_context(f, 1, 0), small, GetParam(), {{0, 2}});
  EXPECT_EQ(small.row(0)[0], kCanary);
  run_bands(make_context(f, 1, 1), out, GetParam(), {{0, 2}});
  EXPECT_EQ(out.row(0)[0], kCanary);
  // A band reaching past the frame's rows is cut at its last row.
  Output tall(1, false, true);
  // Rows 420 to 423 are asked for; whatever the kernel cuts, every canary must survive.
  run_bands(make_context(f, 1, 1), tall, GetParam(), {{420, 4}});
  EXPECT_TRUE(tall.canaries_intact());
  // Colour off, or a layout the kernel does not know.
  run_bands(make_context(f, 0, 0), out, GetParam(), {{0, 1}});
  run_bands(make_context(f, 9, 0), out, GetParam(), {{0, 1}});
  // Layout 0 and layout 9 both leave `out` unwritten, and this also confirms the mismatched run
  // above wrote nothing.
  EXPECT_EQ(out.row(0)[0], kCanary);
  // Depth space without depth frame or block depths: no pixel is hidden.
  f.colorpoints[0] = {4.0f, 4.0f};
  f.depth[0] = 4000;
  KernelContext nodepth = make_context(f, 1, 1, false, 0, 50);
  nodepth.depthframe = nullptr;
  run_bands(nodepth, small, GetParam(), {{0, 1}});
  EXPECT_EQ(small.pixel(0, 0)[0], 255);
  KernelContext noblocks = make_context(f, 1, 1, false, 0, 50);
  noblocks.depthincolor = nullptr;
  run_bands(noblocks, small, GetParam(), {{0, 1}});
  EXPECT_EQ(small.pixel(0, 0)[0], 255);
  EXPECT_TRUE(small.canaries_intact());
}

// The scalar path comes first, then each vector path. Tables are set up here as well, because the
// parameter list is built when the suite is instantiated, before any SetUp runs.
std::vector<ColorPath> all_paths() {
  init_tables_once();
  std::vector<ColorPath> p{ColorPath::Scalar};
  for (ColorPath v : vector_paths()) p.push_back(v);
  return p;
}
std::string name_of(const ::testing::TestParamInfo<ColorPath>& i) { return path_name(i.param); }

INSTANTIATE_TEST_SUITE_P(Paths, ColorWalks, ::testing::ValuesIn(all_paths()), name_of);
INSTANTIATE_TEST_SUITE_P(Paths, ColorFilter, ::testing::ValuesIn(all_paths()), name_of);

}  // namespace
}  // namespace colortest
