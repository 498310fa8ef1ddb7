// The coordinate messages on an open box whose mapper is two pinhole
// cameras: round trips under a world transform, the alignment routing, the
// mirroring, failed groups and their one warning.
#include <cmath>
#include <limits>

#include "frames/point_mapping.h"
#include "skeleton_fixture.h"

namespace {

using fakes::PinholeMapper;

constexpr float kInf = std::numeric_limits<float>::infinity();

// Each test sets the box up with send and open and reads what it answers from replies; ask calls
// the coordinate methods directly, so no message dispatch is involved.
class CoordinateMessages : public SkeletonFixture {
 protected:
  // Turns the values into float atoms and clears replies, so reply() sees only this call's output.
  // pixeltoskel and depthtoskel go to the same method, and any name not listed here goes to
  // skeltodepth.
  void ask(const char* message, std::vector<double> values) {
    std::vector<t_atom> atoms(values.size());
    for (size_t i = 0; i < values.size(); ++i) atom_setfloat(&atoms[i], values[i]);
    replies.clear();
    t_symbol* s = gensym(message);
    const long n = static_cast<long>(atoms.size());
    if (std::string(message) == "pixeltoskel" || std::string(message) == "depthtoskel")
      jit_tz_orvane_pixeltoskel(jit, s, n, atoms.data());
    else if (std::string(message) == "depthtocolor")
      jit_tz_orvane_depthtocolor(jit, s, n, atoms.data());
    else if (std::string(message) == "skeltocolor")
      jit_tz_orvane_skeltocolor(jit, s, n, atoms.data());
    else
      jit_tz_orvane_skeltodepth(jit, s, n, atoms.data());
  }

  // The world transform of these tests: turned, moved and stretched.
  void transform(bool metres) {
    // distmeter is sent first because the position below is written in that unit: 0.1 in metres,
    // or 100 when the unit is 1000 times smaller.
    send("distmeter", {metres ? 1.0 : 0.0});
    send("rotatexyz", {10, 20, 30});
    send("scale", {1.5, 0.75, 2});
    const double unit = metres ? 1.0 : 1000.0;
    // In the non-metre unit this gives the translation (100, -200, 300), which
    // PixelToWorldFollowsTheTableAndTheTransform checks at depth 0.
    send("position", {0.1 * unit, -0.2 * unit, 0.3 * unit});
  }

  // Expects exactly one reply. When there is none it still returns a Captured, a static empty one,
  // so the test goes on after the EXPECT failure and does not read an empty vector.
  const Captured& reply() {
    EXPECT_EQ(replies.size(), 1u);
    static Captured none;
    return replies.empty() ? none : replies.front();
  }
};

TEST_F(CoordinateMessages, PixelToWorldAndBackIsExactUnderAWorldTransform) {
  struct Case {
    int align;
    bool metres;
    bool flipx;
  };
  // Every combination of align 0 or 1, the unit and the mirror: eight rounds.
  const Case cases[] = {{0, true, false}, {0, false, false}, {0, true, true},  {0, false, true},
                        {1, true, false}, {1, false, false}, {1, true, true},  {1, false, true}};
  // Includes the last column and row (511, 423) and the centre, so the edges round-trip too.
  const double pixels[][2] = {{100, 50}, {300, 400}, {5, 7}, {511, 423}, {256, 212}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "align " << c.align << " metres " << c.metres << " flipx " << c.flipx);
    // Every round starts from a closed box and reopens it once the transform, align and flipx are
    // set.
    if (jit->isopen) max_jit_tz_orvane_close(box);
    transform(c.metres);
    send("align", {static_cast<double>(c.align)});
    send("flipx", {c.flipx ? 1.0 : 0.0});
    open();
    // 2.345 m and 2345 in the smaller unit are the same distance, so both units map the same
    // point.
    const double depth = c.metres ? 2.345 : 2345.0;
    for (const auto& p : pixels) {
      SCOPED_TRACE(testing::Message() << "pixel " << p[0] << " " << p[1]);
      ask("pixeltoskel", {p[0], p[1], depth});
      const Captured world = reply();
      ASSERT_EQ(world.atoms.size(), 3u);
      ask("skeltodepth", {world.f(0), world.f(1), world.f(2)});
      const Captured back = reply();
      ASSERT_EQ(back.selector, "skeltodepth");
      ASSERT_EQ(back.atoms.size(), 3u);
      // The pixels are whole numbers, so the integer answer must match them exactly.
      EXPECT_EQ(back.l(0), static_cast<long long>(p[0]));
      EXPECT_EQ(back.l(1), static_cast<long long>(p[1]));
      // A tolerance of depth times 1e-4: 0.2345 for 2345, 0.0002345 for 2.345.
      EXPECT_NEAR(back.f(2), depth, depth * 1e-4);
    }
  }
}

TEST_F(CoordinateMessages, PixelToWorldFollowsTheTableAndTheTransform) {
  transform(false);
  open();
  ask("depthtoskel", {300, 200, 1500});
  const Captured& r = reply();
  ASSERT_EQ(r.selector, "depthtoskel");
  // The table is indexed row times 512 plus column, here pixel (300, 200).
  const PointF t = jit->cameratable[200 * 512 + 300];
  // distmeter is 0, so 1500 is read as 1.5 along the pixel's ray: the camera point is (tx 1.5, ty
  // 1.5, 1.5).
  const float camera[3] = {t.X * 1.5f, t.Y * 1.5f, 1.5f};
  for (int k = 0; k < 3; ++k) {
    const float* m = jit->xform->unitmatrix;
    // unitmatrix is read column by column: m[k], m[4+k] and m[8+k] weight x, y and z for output k,
    // and m[12+k] adds the translation.
    const float want = m[k] * camera[0] + m[4 + k] * camera[1] + m[8 + k] * camera[2] + m[12 + k];
    EXPECT_FLOAT_EQ(r.f(k), want);
  }
  // A depth of 0 is the camera's own place: the transform's translation.
  ask("pixeltoskel", {300, 200, 0});
  // With the camera point at the origin only (0.1, -0.2, 0.3) times 1000 remains. reply() is read
  // three times, but replies still hold this one answer.
  EXPECT_NEAR(reply().f(0), 100, 1e-3);
  EXPECT_NEAR(reply().f(1), -200, 1e-3);
  EXPECT_NEAR(reply().f(2), 300, 1e-3);
}

TEST_F(CoordinateMessages, DepthToColorLandsWhereTheColourCameraSeesThePoint) {
  open();
  const DepthSpacePoint d = {200, 150};
  // The fake mapper's own projection: depth pixel (200, 150) at 2000 goes through camera space
  // into the colour image.
  const ColorSpacePoint want = PinholeMapper::to_color(PinholeMapper::from_depth(d, 2000));
  // With the default unit, 2.0 reaches the mapper as 2000, the depth that from_depth is given
  // above.
  ask("depthtocolor", {200, 150, 2.0});
  ASSERT_EQ(reply().atoms.size(), 2u);
  EXPECT_EQ(reply().l(0), std::lrint(want.X));
  EXPECT_EQ(reply().l(1), std::lrint(want.Y));

  // Mirrored: the pixel is read as 511 - x and the answer is 1919 - cx.
  max_jit_tz_orvane_close(box);
  send("flipx", {1});
  open();
  // 311 read under flipx is pixel 200 again.
  ask("depthtocolor", {511 - 200, 150, 2.0});
  EXPECT_EQ(reply().l(0), std::lrint(1919 - want.X));
  EXPECT_EQ(reply().l(1), std::lrint(want.Y));
}

TEST_F(CoordinateMessages, DepthToColorWithColourInDepthSpaceAnswersThePixel) {
  for (double flip : {0.0, 1.0}) {
    if (jit->isopen) max_jit_tz_orvane_close(box);
    send("align", {1});
    send("flipx", {flip});
    open();
    // Two groups of three. In align 1 each pixel is rounded to nearest (37.4 gives 37, 99.6 gives
    // 100), and (511, 0) passes through unchanged, mirrored or not.
    ask("depthtocolor", {37.4, 99.6, 1.0, 511, 0, 0.5});
    ASSERT_EQ(reply().atoms.size(), 4u);
    EXPECT_EQ(reply().l(0), 37);
    EXPECT_EQ(reply().l(1), 100);
    EXPECT_EQ(reply().l(2), 511);
    EXPECT_EQ(reply().l(3), 0);
    // No mapper call at all: the answer comes from the pixel alone.
    EXPECT_EQ(mapper->calls, 0);
  }
}

TEST_F(CoordinateMessages, AbsoluteValueMirroringIsKept) {
  open();
  ask("pixeltoskel", {5, 10, 1.0});
  const Captured plain = reply();
  // -5 is read as 5, so both replies are the same text.
  ask("pixeltoskel", {-5, 10, 1.0});
  EXPECT_EQ(reply().text(), plain.text());

  max_jit_tz_orvane_close(box);
  send("flipx", {1});
  open();
  // 422 under flipx mirrors to column 89.
  ask("pixeltoskel", {511 - 89, 10, 1.0});
  const Captured mirrored = reply();
  ask("pixeltoskel", {600, 10, 1.0});  // |511 - 600| = 89
  EXPECT_EQ(reply().text(), mirrored.text());
}

TEST_F(CoordinateMessages, ColourAlignedDepthRoutesThroughTheDepthPoints) {
  send("align", {2});
  open();
  // Before the first frame the map holds no pixel: zeros.
  ask("pixeltoskel", {960, 540, 2.0, 0, 0, 2.0});
  EXPECT_EQ(reply().text(), "pixeltoskel 0 0 0 0 0 0");
  ask("depthtocolor", {960, 540, 2.0});
  EXPECT_EQ(reply().text(), "depthtocolor 0 0");

  // The colour map is indexed row times 1920 plus column. (300.2, 199.6) rounds to depth pixel
  // (300, 200).
  jit->depthpoints[540 * 1920 + 960] = {300.2f, 199.6f};
  ask("pixeltoskel", {960, 540, 2.0});
  const PointF t = jit->cameratable[200 * 512 + 300];
  // No transform is set, so the answer is the ray times depth 2.0.
  EXPECT_FLOAT_EQ(reply().f(0), t.X * 2.0f);
  EXPECT_FLOAT_EQ(reply().f(1), t.Y * 2.0f);
  EXPECT_FLOAT_EQ(reply().f(2), 2.0f);
  // Outside the colour image: zeros.
  ask("pixeltoskel", {1920, 540, 2.0});
  EXPECT_EQ(reply().text(), "pixeltoskel 0 0 0");

  // depthtocolor maps the depth-sensor pixel the frame step found.
  const ColorSpacePoint c = PinholeMapper::to_color(PinholeMapper::from_depth({300.2f, 199.6f}, 2000));
  ask("depthtocolor", {960, 540, 2.0});
  EXPECT_EQ(reply().l(0), std::lrint(c.X));
  EXPECT_EQ(reply().l(1), std::lrint(c.Y));

  // skeltodepth answers colour-image pixels, the depth still in the unit.
  const CameraSpacePoint p = {0.3f, -0.1f, 2.5f};
  ask("skeltodepth", {p.X, p.Y, p.Z});
  const ColorSpacePoint want = PinholeMapper::to_color(p);
  // Within one pixel, because the answer is an integer and the projection is not.
  EXPECT_NEAR(reply().l(0), want.X, 1.0);
  EXPECT_NEAR(reply().l(1), want.Y, 1.0);
  EXPECT_NEAR(reply().f(2), 2.5, 1e-6);
  // Past 511, so the answer cannot be a depth-image column.
  EXPECT_GT(reply().l(0), 511);
}

TEST_F(CoordinateMessages, SkelToColorFollowsTheColourImage) {
  const CameraSpacePoint p = {-0.4f, 0.3f, 3.0f};
  open();
  ask("skeltocolor", {p.X, p.Y, p.Z});
  ColorSpacePoint c = PinholeMapper::to_color(p);
  EXPECT_EQ(reply().l(0), std::lrint(c.X));
  EXPECT_EQ(reply().l(1), std::lrint(c.Y));

  // With the colour image in depth space: depth-image pixels.
  max_jit_tz_orvane_close(box);
  send("align", {1});
  send("flipx", {1});
  open();
  ask("skeltocolor", {p.X, p.Y, p.Z});
  DepthSpacePoint d = PinholeMapper::to_depth(p);
  // align 1 with flipx answers the depth pixel mirrored: 511 minus its x.
  EXPECT_EQ(reply().l(0), std::lrint(511 - d.X));
  EXPECT_EQ(reply().l(1), std::lrint(d.Y));
}

TEST_F(CoordinateMessages, FailedGroupsGiveZerosAndOneWarningOnlyWhenVerbose) {
  open();
  for (char verbose : {0, 1}) {
    box->verbose = verbose;
    console.clear();
    // Three pixels off the depth image around one that maps.
    ask("pixeltoskel", {512, 0, 1, 100, 100, 1, 0, 424, 1, -600, 5, 1});
    ASSERT_EQ(reply().atoms.size(), 12u);
    EXPECT_EQ(reply().f(0), 0.0);
    // Atom 5 is the z of the second, mapping group.
    EXPECT_NE(reply().f(5), 0.0);
    EXPECT_EQ(reply().f(6), 0.0);
    EXPECT_EQ(reply().f(9), 0.0);
    // Three groups fail, yet verbose gives a single warning for the whole message.
    ASSERT_EQ(console.size(), verbose ? 1u : 0u);
    if (verbose) {
      EXPECT_NE(console[0].find("Unable to map depth coordinate to skeletonspace"), std::string::npos);
    }
  }

  struct Case {
    const char* message;
    std::vector<double> values;
    const char* reply;
    const char* warning;
  };
  // verbose is still 1 from the last loop round, so each of these must warn once.
  const Case cases[] = {
      // The colour camera cannot see a point behind the sensor.
      {"skeltocolor", {0, 0, -1, 0, 0, -2}, "skeltocolor 0 0 0 0", "Unable to map skeleton coordinate to colorspace"},
      {"skeltodepth", {0, 0, -1}, "skeltodepth 0 0 0", "Unable to map skeleton coordinate to depthspace"},
      {"depthtocolor", {10, 10, 0}, "depthtocolor 0 0", "Unable to map depth coordinate to colorspace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    console.clear();
    ask(c.message, c.values);
    EXPECT_EQ(reply().text(), c.reply);
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find(c.warning), std::string::npos);
  }

  // A failing runtime call fails its own group only.
  mapper->fail["MapCameraPointToColorSpace"] = E_FAIL;
  ask("skeltocolor", {0, 0, 2});
  // One group and no warning check: two zeros.
  EXPECT_EQ(reply().text(), "skeltocolor 0 0");
  mapper->fail.clear();
  ask("skeltocolor", {0, 0, 2});
  EXPECT_NE(reply().text(), "skeltocolor 0 0");
}

TEST_F(CoordinateMessages, DepthsAreTruncatedSafely) {
  send("distmeter", {0});
  open();
  struct Case {
    double depth;
    bool mapped;  // the runtime was asked
    UINT16 given;
  };
  // Depths are truncated toward zero: -0.9 gives 0 and 2000.7 gives 2000. 65536 and above, -1,
  // 1e30, NaN and -infinity are refused without calling the runtime.
  const Case cases[] = {{-0.9, true, 0},        {2000.7, true, 2000}, {65535.9, true, 65535},
                        {65536, false, 0},      {-1, false, 0},        {1e30, false, 0},
                        {std::nan(""), false, 0}, {-kInf, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    mapper->calls = 0;
    // lastDepth is preset so that a value left from an earlier round cannot pass.
    mapper->lastDepth = 12345;
    ask("depthtocolor", {100, 100, c.depth});
    EXPECT_EQ(mapper->calls, c.mapped ? 1 : 0);
    if (c.mapped) {
      EXPECT_EQ(mapper->lastDepth, c.given);
    } else {
      EXPECT_EQ(reply().text(), "depthtocolor 0 0");
    }
  }

  // skeltodepth with the depth image in colour space: a point 70 m away has
  // no 16-bit depth.
  max_jit_tz_orvane_close(box);
  send("align", {2});
  open();
  ask("skeltodepth", {0, 0, 70000});
  EXPECT_EQ(reply().text(), "skeltodepth 0 0 0");
  ask("skeltodepth", {0, 0, 7000});
  // 7000 fits in 16 bits and maps.
  EXPECT_NE(reply().text(), "skeltodepth 0 0 0");
}

TEST_F(CoordinateMessages, ShortAndClosedMessages) {
  ask("skeltodepth", {0, 0, 1});
  // A closed box answers nothing.
  EXPECT_TRUE(replies.empty());  // closed
  open();
  ask("pixeltoskel", {1, 2});
  // Fewer than three values, so not one whole group: no reply.
  EXPECT_TRUE(replies.empty());
  ask("pixeltoskel", {100, 100, 1, 7});
  // A fourth value that does not complete a group is dropped: one group of three.
  EXPECT_EQ(reply().atoms.size(), 3u);
  ask("skeltodepth", {});
  EXPECT_TRUE(replies.empty());
}

TEST(PointMapping, NearestAndConversions) {
  // nearest_even rounds ties to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -0.5 gives -0.
  EXPECT_EQ(nearest_even(2.5f), 2.0f);
  EXPECT_EQ(nearest_even(3.5f), 4.0f);
  EXPECT_EQ(nearest_even(-0.5f), -0.0f);
  // A pixel is in range when its rounded value is between 0 and the last index, so -0.5 rounds to
  // -0 and passes.
  EXPECT_TRUE(pixel_in_range(-0.5f, 511));
  EXPECT_FALSE(pixel_in_range(-0.6f, 511));
  EXPECT_TRUE(pixel_in_range(510.5f, 511));   // halves to even: 510
  EXPECT_FALSE(pixel_in_range(511.5f, 511));  // 512
  EXPECT_FALSE(pixel_in_range(std::nanf(""), 511));
  EXPECT_FALSE(pixel_in_range(kInf, 511));
  // pixel_to_long saturates at the 32-bit limits, turns NaN into 0, and rounds -7.5 to the even
  // -8.
  EXPECT_EQ(pixel_to_long(1e30f), INT32_MAX);
  EXPECT_EQ(pixel_to_long(-1e30f), INT32_MIN);
  EXPECT_EQ(pixel_to_long(std::nanf("")), 0);
  EXPECT_EQ(pixel_to_long(-7.5f), -8);
}

}  // namespace
