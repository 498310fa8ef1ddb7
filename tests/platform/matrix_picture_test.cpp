// tzhost's pictures of known small matrices: every colour layout decoded to
// the same RGB, the PNG as written, and the joint marks drawn over it.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "matrix_picture.h"
#include "tzhost_run.h"

namespace {

using tzhost::ColourLayout;
using tzhost::JointMark;
using tzhost::MatrixCopy;
using tzhost::Picture;

struct Rgb {
  int r, g, b;
};

MatrixCopy matrix(const char* type, long planes, long width, long height, std::vector<double> values) {
  MatrixCopy m;
  m.type = type;
  m.planes = planes;
  m.width = width;
  m.height = height;
  m.values = std::move(values);
  return m;
}

// Pixels of the colour output's own examples (luma as it comes, chroma
// centred on 128): black, white, Y 16 grey, strong V, strong U.
const double kY[] = {0, 255, 16, 128, 128};
const double kU[] = {128, 128, 128, 128, 255};
const double kV[] = {128, 128, 128, 255, 128};
const Rgb kExpected[] = {{0, 0, 0}, {255, 255, 255}, {16, 16, 16}, {255, 69, 128}, {128, 104, 255}};

// The five pixels in one row as the layout holds them; float32 values are
// the char ones / 255. UYVY pairs each pixel with itself (U and V shared).
MatrixCopy row_in_layout(ColourLayout layout, bool isfloat) {
  const double scale = isfloat ? 1.0 / 255.0 : 1.0;
  const double opaque = isfloat ? 1.0 : 255.0;
  std::vector<double> v;
  long width = 5, planes = 4;
  for (int i = 0; i < 5; ++i) {
    const Rgb& c = kExpected[i];
    switch (layout) {
      case ColourLayout::Argb:
      case ColourLayout::ArgbLegacy: v.insert(v.end(), {opaque, c.r * scale, c.g * scale, c.b * scale}); break;
      case ColourLayout::Rgba: v.insert(v.end(), {c.r * scale, c.g * scale, c.b * scale, opaque}); break;
      case ColourLayout::Rgb:
        planes = 3;
        v.insert(v.end(), {c.r * scale, c.g * scale, c.b * scale});
        break;
      default: v.insert(v.end(), {kU[i], kY[i], kV[i], kY[i]}); break;
    }
  }
  return matrix(isfloat ? "float32" : "char", planes, width, 1, v);
}

std::vector<unsigned char> read_png_rgb(const std::string& path, long& width, long& height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  std::vector<unsigned char> px;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return px;
  image.format = PNG_FORMAT_RGB;
  px.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) px.clear();
  width = image.width;
  height = image.height;
  png_image_free(&image);
  return px;
}

TEST(MatrixPicture, EveryColourLayoutGivesTheSamePixels) {
  struct Case {
    ColourLayout layout;
    bool isfloat;
  };
  const Case cases[] = {{ColourLayout::Argb, false},       {ColourLayout::Argb, true},  {ColourLayout::ArgbLegacy, false},
                        {ColourLayout::ArgbLegacy, true}, {ColourLayout::Rgb, false},  {ColourLayout::Rgb, true},
                        {ColourLayout::Rgba, false},       {ColourLayout::Rgba, true},  {ColourLayout::Uyvy, false}};
  for (const Case& c : cases) {
    Picture p;
    ASSERT_TRUE(tzhost::colour_picture(row_in_layout(c.layout, c.isfloat), c.layout, p)) << int(c.layout);
    const bool uyvy = c.layout == ColourLayout::Uyvy;
    ASSERT_EQ(p.width, uyvy ? 10 : 5);
    ASSERT_EQ(p.channels, 3);
    for (long x = 0; x < p.width; ++x) {
      const Rgb& e = kExpected[uyvy ? x / 2 : x];
      const unsigned char* px = &p.px[size_t(x) * 3];
      EXPECT_EQ(px[0], e.r) << "layout " << int(c.layout) << (c.isfloat ? " float32" : " char") << " x " << x;
      EXPECT_EQ(px[1], e.g) << "layout " << int(c.layout) << (c.isfloat ? " float32" : " char") << " x " << x;
      EXPECT_EQ(px[2], e.b) << "layout " << int(c.layout) << (c.isfloat ? " float32" : " char") << " x " << x;
    }
  }
}

TEST(MatrixPicture, UyvyCellsKeepTheirLumasInOrderAndFloatsAreClamped) {
  // A mirrored UYVY cell already holds the right pixel's luma first.
  Picture p;
  ASSERT_TRUE(tzhost::colour_picture(matrix("char", 4, 1, 2, {128, 10, 128, 200, 128, 200, 128, 10}),
                                     ColourLayout::Uyvy, p));
  ASSERT_EQ(p.width, 2);
  EXPECT_EQ(p.px[0], 10);
  EXPECT_EQ(p.px[3], 200);
  EXPECT_EQ(p.px[6], 200);
  EXPECT_EQ(p.px[9], 10);
  // Float32 values outside 0..1, or not numbers, stay inside 0..255.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(tzhost::colour_picture(matrix("float32", 3, 2, 1, {-0.2, 1.7, nan, 0.5, 1e30, -1e30}), ColourLayout::Rgb,
                                     p));
  EXPECT_EQ(std::vector<unsigned char>(p.px.begin(), p.px.end()), (std::vector<unsigned char>{0, 255, 0, 128, 255, 0}));
  // A matrix that does not fit its layout is refused.
  EXPECT_FALSE(tzhost::colour_picture(matrix("char", 3, 1, 1, {1, 2, 3}), ColourLayout::Argb, p));
  EXPECT_FALSE(tzhost::colour_picture(matrix("char", 4, 2, 1, {1, 2, 3, 4}), ColourLayout::Rgba, p));
}

TEST(MatrixPicture, PngHoldsThePixels) {
  tztest::TempDir dir;
  Picture p;
  ASSERT_TRUE(tzhost::colour_picture(row_in_layout(ColourLayout::Uyvy, false), ColourLayout::Uyvy, p));
  const std::string path = dir.path() + "/row.png";
  ASSERT_TRUE(tzhost::write_png(path, p));
  long w = 0, h = 0;
  EXPECT_EQ(read_png_rgb(path, w, h), p.px);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 1);
  // A plain long matrix: 0 black, the rest from its smallest to its largest.
  Picture grey = tzhost::plain_picture(matrix("long", 1, 3, 1, {0, 1000, 2000}));
  EXPECT_EQ(grey.channels, 1);
  EXPECT_EQ(std::vector<unsigned char>(grey.px.begin(), grey.px.end()), (std::vector<unsigned char>{0, 16, 255}));
  // One non-zero value alone is shown, not drawn as black.
  grey = tzhost::plain_picture(matrix("long", 1, 3, 1, {0, 1, 1}));
  EXPECT_EQ(std::vector<unsigned char>(grey.px.begin(), grey.px.end()), (std::vector<unsigned char>{0, 255, 255}));
}

TEST(MatrixPicture, EachPlayerIndexHasItsOwnColourOnBlack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Picture p = tzhost::player_picture(matrix("long", 1, 10, 1, {0, 1, 2, 3, 4, 5, 6, 7, -1, nan}));
  ASSERT_EQ(p.channels, 3);
  auto colour = [&](long x) { return std::vector<unsigned char>(&p.px[size_t(x) * 3], &p.px[size_t(x) * 3 + 3]); };
  const std::vector<unsigned char> black = {0, 0, 0};
  EXPECT_EQ(colour(0), black);
  for (long a = 1; a <= 6; ++a) {
    EXPECT_NE(colour(a), black) << a;
    for (long b = 1; b < a; ++b) EXPECT_NE(colour(a), colour(b)) << a << " " << b;
  }
  EXPECT_EQ(colour(7), colour(1));  // a seventh index takes the first colour again
  EXPECT_EQ(colour(8), black);
  EXPECT_EQ(colour(9), black);
}

TEST(MatrixPicture, JointMarksAreSmallCrossesClippedToThePicture) {
  Picture p = tzhost::plain_picture(matrix("char", 1, 20, 12, std::vector<double>(240, 100)));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<JointMark> marks = {{10, 5, 1}, {0, 0, 1}, {-1, 11, 0.5}, {nan, 3, 1}, {5000, 3, 1}};
  EXPECT_EQ(tzhost::draw_joint_marks(p, marks), 2);
  ASSERT_EQ(p.channels, 3);
  auto at = [&](long x, long y) {
    const unsigned char* c = &p.px[(size_t(y) * 20 + size_t(x)) * 3];
    return Rgb{c[0], c[1], c[2]};
  };
  auto is = [](Rgb c, int r, int g, int b) { return c.r == r && c.g == g && c.b == b; };
  // A 5 x 5 cross of yellow (tracked) with a dark rim; the corners untouched.
  for (long d = -2; d <= 2; ++d) {
    EXPECT_TRUE(is(at(10 + d, 5), 255, 255, 0)) << d;
    EXPECT_TRUE(is(at(10, 5 + d), 255, 255, 0)) << d;
  }
  EXPECT_TRUE(is(at(13, 5), 0, 0, 0));
  EXPECT_TRUE(is(at(10, 8), 0, 0, 0));
  EXPECT_TRUE(is(at(12, 7), 100, 100, 100));
  EXPECT_TRUE(is(at(14, 5), 100, 100, 100));
  // An inferred joint just off the corner: cyan, cut at the edges.
  EXPECT_TRUE(is(at(0, 11), 0, 255, 255));
  EXPECT_TRUE(is(at(1, 11), 0, 255, 255));
  // The joint the external could not map, at (0, 0), is not drawn.
  EXPECT_TRUE(is(at(0, 0), 100, 100, 100));
  EXPECT_TRUE(is(at(19, 3), 100, 100, 100));
}

}  // namespace
