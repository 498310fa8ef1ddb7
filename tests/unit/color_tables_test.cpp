// The conversion tables against their formulas and samples, and the sample
// pixels in every layout and type on every path.
#include <cmath>

#include "color_fixture.h"

// In the fixture's namespace rather than using it: its names stay out of
// the test files compiled after this one in the same unit.
namespace colortest {
namespace {

// The float32 product of two float32 values: exact in double, then rounded
// once to float32, whatever the compiler does with float expressions.
float product(float a, float b) { return static_cast<float>(static_cast<double>(a) * static_cast<double>(b)); }
// Same single rounding as product, for a subtraction.
float difference(float a, float b) { return static_cast<float>(static_cast<double>(a) - static_cast<double>(b)); }
// nearbyint in the default rounding mode rounds ties to even: 2.5 gives 2 and -0.5 gives 0.
int round_even(float v) { return static_cast<int>(std::nearbyint(static_cast<double>(v))); }
// The RGB and RGBA layouts put R in plane 0; ARGB and the legacy ARGB layout put alpha first.
int first_plane_of_r(t_atom_long colormap) { return colormap == 4 || colormap == 5 ? 0 : 1; }

class ColorTables : public ::testing::Test {
 protected:
  void SetUp() override { init_tables_once(); }
};

// Each entry is checked with c = i - 128 and d = j - 128. The int tables are their products
// rounded to even, and the float tables are the products unrounded.
TEST_F(ColorTables, EveryEntryEqualsItsFormula) {
  const YuvToRgbTables& t = g_yuvToRgbTables;
  for (int i = 0; i < 256; ++i) {
    const float c = static_cast<float>(i - 128);
    ASSERT_EQ(t.red[i], round_even(product(c, 1.5748f))) << i;
    ASSERT_EQ(t.blue[i], round_even(product(c, 1.8556f))) << i;
    ASSERT_EQ(t.redf[i], product(c, 0.0061756861f)) << i;
    ASSERT_EQ(t.bluef[i], product(c, 0.0072768629f)) << i;
    for (int j = 0; j < 256; ++j) {
      const float d = static_cast<float>(j - 128);
      ASSERT_EQ(t.green[i][j], round_even(difference(product(d, -0.46812427f), product(c, 0.18732427f)))) << i << " " << j;
      ASSERT_EQ(t.greenf[i][j], difference(product(c, -0.00073460501f), product(d, 0.0018357815f))) << i << " " << j;
    }
  }
}

TEST_F(ColorTables, SampleEntries) {
  const YuvToRgbTables& t = g_yuvToRgbTables;
  // -128 * 1.5748 = -201.5744, which rounds to -202; for entry 255, 127 * 1.5748 = 199.9996, which
  // rounds to 200.
  EXPECT_EQ(t.red[0], -202);
  EXPECT_EQ(t.red[255], 200);
  EXPECT_EQ(t.blue[0], -238);
  EXPECT_EQ(t.blue[255], 236);
  // At [0][0], -128 * -0.46812427 gives about 59.92 and -128 * 0.18732427 about -23.98; 59.92 +
  // 23.98 = 83.90, which rounds to 84.
  EXPECT_EQ(t.green[0][0], 84);
  EXPECT_EQ(t.green[255][255], -83);
  EXPECT_EQ(t.red[128], 0);
  EXPECT_EQ(t.green[128][128], 0);
  // 256 x 256 entries in 128 KiB means two bytes per int entry; the float table takes four.
  EXPECT_EQ(sizeof(t.green), 128u * 1024u);
  EXPECT_EQ(sizeof(t.greenf), 256u * 1024u);
}

struct SamplePixel {
  uint8_t y, u, v;
  uint8_t argb[4];
};

// The pixels named for this conversion: luma is not expanded, chroma is
// centred on 128.
const SamplePixel kSamples[] = {
    {0, 128, 128, {255, 0, 0, 0}},      {255, 128, 128, {255, 255, 255, 255}},
    {16, 128, 128, {255, 16, 16, 16}},  {128, 128, 255, {255, 255, 69, 128}},
    {128, 255, 128, {255, 128, 104, 255}},
};

// Row 5 holds the samples: sample k as both pixels of macropixel k.
class ColorSamples : public ::testing::TestWithParam<ColorPath> {
 protected:
  void SetUp() override {
    init_tables_once();
    // Both pixels of macropixel k get the sample's luma, so pixels 2k and 2k + 1 must come out
    // identical.
    for (long k = 0; k < 5; ++k) frames.set_macropixel(5, k, kSamples[k].y, kSamples[k].u, kSamples[k].y, kSamples[k].v);
  }
  Frames frames;
};

// Sample 3 traced: R = 128 + red[255] = 328, clamped to 255; G = 128 + green[128][255] = 128 - 59
// = 69; B = 128 + blue[128] = 128.
TEST_P(ColorSamples, CharLayouts) {
  for (t_atom_long colormap : {1, 2, 4, 5}) {
    Output out(colormap, false, false);
    // The band spans rows 4 to 6, so row 5 is written by a band that does not start on it.
    run_bands(make_context(frames, colormap, 0), out, GetParam(), {{4, 3}});
    for (long k = 0; k < 5; ++k) {
      const uint8_t* a = kSamples[k].argb;
      for (long x : {2 * k, 2 * k + 1}) {
        const uint8_t* p = out.pixel(5, x);
        switch (colormap) {
          case 4: EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{a[1], a[2], a[3]})); break;
          case 5: EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{a[1], a[2], a[3], 255})); break;
          default: EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{a[0], a[1], a[2], a[3]}));
        }
      }
    }
    EXPECT_TRUE(out.canaries_intact()) << colormap;
  }
}

TEST_P(ColorSamples, FloatLayouts) {
  for (t_atom_long colormap : {1, 2, 4, 5}) {
    Output out(colormap, true, false);
    run_bands(make_context(frames, colormap, 0), out, GetParam(), {{5, 1}});
    for (long k = 0; k < 5; ++k) {
      const uint8_t* a = kSamples[k].argb;
      const int first = colormap == 4 || colormap == 5 ? 0 : 1;  // plane of R
      for (int ch = 0; ch < 3; ++ch) {
        const float v = out.channel(5, 2 * k, first + ch);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
        // Within rounding of the char conversion.
        EXPECT_NEAR(v, a[1 + ch] / 255.0f, 0.6f / 255.0f) << "sample " << k << " channel " << ch;
        EXPECT_EQ(v, out.channel(5, 2 * k + 1, first + ch));
      }
      if (colormap == 4) continue;
      // Alpha sits in plane 3 for RGBA and in plane 0 for ARGB; RGB has no alpha.
      EXPECT_EQ(out.channel(5, 2 * k, colormap == 5 ? 3 : 0), 1.0f);
    }
    // Y 0 with neutral chroma is exactly black, Y 255 exactly white.
    EXPECT_EQ(out.channel(5, 0, first_plane_of_r(colormap)), 0.0f);
    EXPECT_EQ(out.channel(5, 2, first_plane_of_r(colormap)), 1.0f);
    EXPECT_TRUE(out.canaries_intact()) << colormap;
  }
}

TEST_P(ColorSamples, LegacyArgbEqualsArgb) {
  for (bool isfloat : {false, true}) {
    Output argb(1, isfloat, false), legacy(2, isfloat, false);
    run_bands(make_context(frames, 1, 0), argb, GetParam(), {{4, 3}});
    run_bands(make_context(frames, 2, 0), legacy, GetParam(), {{4, 3}});
    EXPECT_TRUE(argb.rows_equal(legacy, 4, 3));
  }
}

// The bytes Y0 U Y1 V come out as U Y0 V Y1. Mirrored, macropixel 0 lands at element 959 with its
// two lumas swapped.
TEST_P(ColorSamples, UyvyMovesBytesAndMirrors) {
  frames.set_macropixel(5, 0, 10, 20, 30, 40);
  for (bool flip : {false, true}) {
    Output out(3, false, false);
    run_bands(make_context(frames, 3, 0, flip), out, GetParam(), {{5, 1}});
    const uint8_t* p = out.pixel(5, flip ? 959 : 0);
    if (flip)
      EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{20, 30, 40, 10}));
    else
      EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{20, 10, 40, 30}));
    EXPECT_TRUE(out.canaries_intact());
  }
}

TEST_P(ColorSamples, FlipMirrorsPixelColumns) {
  frames.set_macropixel(5, 0, 10, 128, 200, 128);
  Output out(1, false, false);
  run_bands(make_context(frames, 1, 0, true), out, GetParam(), {{5, 1}});
  // With neutral chroma, R equals luma: colour pixel 0 (Y 10) lands in column 1919 and pixel 1 (Y
  // 200) in 1918.
  EXPECT_EQ(out.pixel(5, 1919)[1], 10);
  EXPECT_EQ(out.pixel(5, 1918)[1], 200);
}

INSTANTIATE_TEST_SUITE_P(Paths, ColorSamples, ::testing::ValuesIn([] {
                           init_tables_once();
                           std::vector<ColorPath> p{ColorPath::Scalar};
                           for (ColorPath v : vector_paths()) p.push_back(v);
                           return p;
                         }()),
                         [](const ::testing::TestParamInfo<ColorPath>& i) { return std::string(path_name(i.param)); });

}  // namespace
}  // namespace colortest

#include "frames/color_path_choice.h"
#include "tzsim/machine.h"

namespace {

// The expected values assume a CpuFeatures built after an override reports that feature off, while
// `real`, built before any override, keeps the processor's own features.
TEST(ColorPathChoice, FollowsTheProcessorsFeatures) {
  CpuFeatures real;
  tzsim::set_cpu_avx2(false);
  EXPECT_EQ(color_path_for(CpuFeatures()), real.hasSsse3() ? ColorPath::Ssse3 : ColorPath::Scalar);
  // The AVX2 override is still in force, so both vector features are now off.
  tzsim::set_cpu_ssse3(false);
  EXPECT_EQ(color_path_for(CpuFeatures()), ColorPath::Scalar);
  tzsim::clear_cpu_overrides();
  // With overrides cleared, the choice prefers AVX-512, then AVX2, and otherwise is whatever the
  // real features give.
  EXPECT_EQ(color_path_for(CpuFeatures()), real.hasAvx512() ? ColorPath::Avx512
                                           : real.hasAvx2() ? ColorPath::Avx2
                                                            : color_path_for(real));
  // The fixture has a vector path to test exactly when the machine's own choice is not scalar.
  EXPECT_EQ(colortest::vector_paths().empty(), color_path_for(real) == ColorPath::Scalar);
}

}  // namespace
