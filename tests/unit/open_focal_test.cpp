// The focal lengths an open derives from the sensor's calibration, to the
// last bit: the colour one mixes float and double steps, and a calculation
// kept in one width alone lands a unit in the last place away.
#include <gtest/gtest.h>

#include <cmath>

#include "object/jit_tz_orvane.h"

namespace {

struct ColorFocalCase {
  float horizontal, vertical;  // degrees
  float focal;
};

TEST(OpenFocal, ColorFocalFollowsItsMixedPrecision) {
  const ColorFocalCase kCases[] = {
      // The published colour camera: all in float gives 1064.3584.
      {84.1f, 53.8f, 1064.35852f},
      // All in double, or radians widened before the product, give 0x1.e25cfp+10.
      {0x1.400e0ep+5f, 0x1.7d7feep+5f, 0x1.e25ceep+10f},
  };
  for (const ColorFocalCase& c : kCases) {
    const float fov[3] = {c.horizontal, c.vertical, 0.0f};
    EXPECT_EQ(jit_tz_orvane_color_focal(fov), c.focal) << c.horizontal << " " << c.vertical;
  }
}

TEST(OpenFocal, DepthFocalIsTheMeanOfBothAxes) {
  CameraIntrinsics intrinsics = {};
  intrinsics.FocalLengthX = 365.25f;
  intrinsics.FocalLengthY = 365.5f;
  EXPECT_EQ(jit_tz_orvane_depth_focal(intrinsics), 365.375f);
  // A sum beyond the float range gives an infinity, never an undefined narrowing.
  intrinsics.FocalLengthX = intrinsics.FocalLengthY = 3e38f;
  EXPECT_EQ(jit_tz_orvane_depth_focal(intrinsics), INFINITY);
}

}  // namespace
