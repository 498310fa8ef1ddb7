// Floor, acceleration, tilt, elevation and gravity from the floor clip
// plane; the depth-in-colour cells of colour-to-depth alignment.
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "frames/alignment_maps.h"
#include "frames/floor_gravity.h"
#include "frames/output_matrices.h"
#include "frames/world_transform.h"
#include "open_fixture.h"

namespace {

class FloorGravityTest : public OpenFixture {};

TEST_F(FloorGravityTest, PlanesGiveFloorAccelAndGravity) {
  struct Case {
    const char* what;
    Vector4 plane;
    int32_t flipx;
    float floor[6];
    float accel[3];
    double axis[3];
    float angle;
    float tilt;
    int32_t elevation;
  };
  const float tilted = std::atan2(0.4226f, 0.9063f);
  const float s = 0.3f * 0.3f + 0.1f * 0.1f;
  const float r = 1.0f / std::sqrt(s);
  const Case cases[] = {
      {"no plane", {0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}, {-0.0f, -0.0f, -0.0f}, {0, 0, 1}, 0, 0, 0},
      {"level", {0, 1, 0, 0.9f}, 0, {0, -0.9f, 0, 0, 1, 0}, {-0.0f, -1, -0.0f}, {0, 0, 1}, 0, 0, 0},
      {"tilted 25 degrees",
       {0, 0.9063f, 0.4226f, 1.2f},
       0,
       {0, -1.2f / 0.9063f, 0, 0, 0.9063f, 0.4226f},
       {-0.0f, -0.9063f, -0.4226f},
       {-1, 0, 0},
       std::acos(0.9063f),
       tilted,
       25},
      // Mirroring flips the normal's x and the gravity axis's z, not the
      // floor point.
      {"mirrored",
       {0.3f, 0.9f, 0.1f, 1},
       1,
       {0, -1 / 0.9f, 0, -0.3f, 0.9f, 0.1f},
       {0.3f, -0.9f, -0.1f},
       {-0.1f * r, 0, -0.3f * r},
       std::acos(0.9f),
       std::atan2(std::sqrt(s), 0.9f),
       static_cast<int32_t>(std::nearbyint(std::atan2(std::sqrt(s), 0.9f) * 57.29577951308232))},
      // A plane a little longer than unit length still has an angle.
      {"y above one", {0.0f, 1.0000002f, 0.001f, 1}, 0, {0, -1 / 1.0000002f, 0, 0, 1.0000002f, 0.001f},
       {-0.0f, -1.0000002f, -0.001f}, {-1, 0, 0}, 0, std::atan2(0.001f, 1.0000002f), 0},
  };
  t_max_jit_tz_orvane* box = make_box();
  ASSERT_NE(box, nullptr);
  t_jit_tz_orvane* x = box->jitob;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    x->flipx = k.flipx;
    jit_tz_orvane_update_floor(x, k.plane.x, k.plane.y, k.plane.z, k.plane.w);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(x->floor[i], k.floor[i]) << i;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(x->accel[i], k.accel[i]) << i;
      EXPECT_EQ(std::signbit(x->accel[i]), std::signbit(k.accel[i])) << i;
      EXPECT_FLOAT_EQ(static_cast<float>(x->xform->gravityaxis[i]), static_cast<float>(k.axis[i])) << i;
    }
    EXPECT_FLOAT_EQ(static_cast<float>(x->xform->gravityangle), k.angle);
    EXPECT_FALSE(std::isnan(x->xform->gravityangle));
    EXPECT_FLOAT_EQ(static_cast<float>(x->tilt), k.tilt);
    EXPECT_EQ(x->elevation, k.elevation);
  }
}

// The floor goes out in world space: with the sensor placed 2 m up, the
// floor point moves with it; accel stays in the sensor's own space.
TEST_F(FloorGravityTest, FloorInWorldSpace) {
  t_max_jit_tz_orvane* box = make_box();
  ASSERT_NE(box, nullptr);
  t_jit_tz_orvane* x = box->jitob;
  t_atom position[3];
  atom_setfloat(&position[0], 0);
  atom_setfloat(&position[1], 2);
  atom_setfloat(&position[2], 0);
  ASSERT_EQ(object_attr_setvalueof(x, gensym("position"), 3, position), MAX_ERR_NONE);
  jit_tz_orvane_update_floor(x, 0, 1, 0, 2);
  EXPECT_FLOAT_EQ(x->floor[1], 0.0f);
  EXPECT_FLOAT_EQ(x->floor[4], 1.0f);
  EXPECT_EQ(x->accel[1], -1.0f);
}

TEST(DepthInColor, NearestDepthPerCell) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<uint16_t> depth(kDepthWidth * kDepthHeight, 0);
  std::vector<ColorSpacePoint> points(depth.size(), ColorSpacePoint{-inf, -inf});
  std::vector<uint16_t> cells(kDepthInColorColumns * kDepthInColorRows, 1234);
  auto put = [&](long i, float x, float y, uint16_t d) {
    points[i] = ColorSpacePoint{x, y};
    depth[i] = d;
  };
  put(0, 9.0f, 5.0f, 3000);    // cell (2, 1)
  put(1, 10.4f, 6.2f, 2000);   // the same cell, nearer
  put(2, 11.0f, 7.0f, 2500);   // the same cell, farther: stays 2000
  put(3, -0.7f, -0.9f, 700);   // between -1 and -0.5: cell (0, 0)
  put(4, -1.6f, 3.0f, 800);    // left of the grid
  put(5, 1919.4f, 1079.4f, 900);  // last cell
  put(6, 1919.6f, 3.0f, 950);  // right of the grid
  put(7, nan, 3.0f, 960);
  put(8, 40.0f, 40.0f, 1000);  // cell (10, 10) ...
  put(9, 41.0f, 41.0f, 0);     // ... and a later 0 replaces it
  fill_depth_in_color(cells.data(), depth.data(), points.data());
  auto cell = [&](long c, long r) { return cells[r * kDepthInColorColumns + c]; };
  EXPECT_EQ(cell(2, 1), 2000);
  EXPECT_EQ(cell(0, 0), 700);
  EXPECT_EQ(cell(479, 269), 900);
  EXPECT_EQ(cell(10, 10), 0);
  EXPECT_EQ(cell(0, 1), 0);  // cleared, nothing fell into it
  long nonzero = 0;
  for (uint16_t v : cells) nonzero += v != 0;
  EXPECT_EQ(nonzero, 3);
}

}  // namespace
