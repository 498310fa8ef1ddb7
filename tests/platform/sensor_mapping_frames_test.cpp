// The mapper's point and frame mappings: inverses of each other with the
// lens distortion, agreeing with the rendered frames, and -infinity for
// what cannot be mapped.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sensor_fixture.h"
#include "tzsim/clock.h"

namespace {

const float kMinusInfinity = -std::numeric_limits<float>::infinity();

class SensorMappings : public OpenSensorTest {
 protected:
  void SetUp() override {
    OpenSensorTest::SetUp();
    ASSERT_EQ(sensor_->get_CoordinateMapper(&mapper_), S_OK);
  }
  void TearDown() override {
    release(mapper_);
    OpenSensorTest::TearDown();
  }

  // The depth image of the next frame.
  std::vector<UINT16> depth_frame() {
    IMultiSourceFrameReader* reader = nullptr;
    EXPECT_EQ(sensor_->OpenMultiSourceFrameReader(FrameSourceTypes_Depth, &reader), S_OK);
    tzsim::clock::advance(34);
    IMultiSourceFrame* f = nullptr;
    IDepthFrameReference* ref = nullptr;
    IDepthFrame* frame = nullptr;
    std::vector<UINT16> out;
    if (reader->AcquireLatestFrame(&f) == S_OK && f->get_DepthFrameReference(&ref) == S_OK &&
        ref->AcquireFrame(&frame) == S_OK) {
      UINT n = 0;
      UINT16* b = nullptr;
      frame->AccessUnderlyingBuffer(&n, &b);
      out.assign(b, b + n);
    }
    release(frame);
    release(ref);
    release(f);
    release(reader);
    return out;
  }

  ICoordinateMapper* mapper_ = nullptr;
};

// Camera to depth and back lands on the same point, through the lens
// distortion, over the whole field of view.
TEST_F(SensorMappings, PointMappingsAreInversesThroughTheDistortion) {
  int checked = 0;
  for (int row = 0; row < 424; row += 53) {
    for (int col = 0; col < 512; col += 37) {
      for (UINT16 depth : {UINT16(600), UINT16(2345), UINT16(4400)}) {
        CameraSpacePoint c{};
        ASSERT_EQ(mapper_->MapDepthPointToCameraSpace(DepthSpacePoint{float(col), float(row)}, depth, &c), S_OK);
        ASSERT_NE(c.X, kMinusInfinity);
        EXPECT_FLOAT_EQ(c.Z, depth / 1000.0f);
        DepthSpacePoint back{};
        ASSERT_EQ(mapper_->MapCameraPointToDepthSpace(c, &back), S_OK);
        EXPECT_NEAR(back.X, col, 2e-3);
        EXPECT_NEAR(back.Y, row, 2e-3);
        // Depth to colour is camera to colour of the same point.
        ColorSpacePoint via_depth{}, via_camera{};
        ASSERT_EQ(mapper_->MapDepthPointToColorSpace(DepthSpacePoint{float(col), float(row)}, depth, &via_depth), S_OK);
        ASSERT_EQ(mapper_->MapCameraPointToColorSpace(c, &via_camera), S_OK);
        if (via_depth.X == kMinusInfinity) {
          EXPECT_EQ(via_camera.X, kMinusInfinity);
          continue;
        }
        EXPECT_NEAR(via_depth.X, via_camera.X, 1e-2);
        EXPECT_NEAR(via_depth.Y, via_camera.Y, 1e-2);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100);
}

TEST_F(SensorMappings, UnmappablePointsAreMinusInfinity) {
  CameraSpacePoint c{1, 1, 1};
  ASSERT_EQ(mapper_->MapDepthPointToCameraSpace(DepthSpacePoint{100, 100}, 0, &c), S_OK);
  EXPECT_EQ(c.X, kMinusInfinity);
  EXPECT_EQ(c.Y, kMinusInfinity);
  EXPECT_EQ(c.Z, kMinusInfinity);
  ASSERT_EQ(mapper_->MapDepthPointToCameraSpace(DepthSpacePoint{600, 100}, 1000, &c), S_OK);
  EXPECT_EQ(c.X, kMinusInfinity);
  DepthSpacePoint d{};
  ASSERT_EQ(mapper_->MapCameraPointToDepthSpace(CameraSpacePoint{5, 0, 1}, &d), S_OK);  // far off to the side
  EXPECT_EQ(d.X, kMinusInfinity);
  ASSERT_EQ(mapper_->MapCameraPointToDepthSpace(CameraSpacePoint{0, 0, -1}, &d), S_OK);  // behind
  EXPECT_EQ(d.Y, kMinusInfinity);
  ColorSpacePoint p{};
  ASSERT_EQ(mapper_->MapCameraPointToColorSpace(CameraSpacePoint{0, 5, 1}, &p), S_OK);
  EXPECT_EQ(p.X, kMinusInfinity);
  ASSERT_EQ(mapper_->MapDepthPointToColorSpace(DepthSpacePoint{10, 10}, 0, &p), S_OK);
  EXPECT_EQ(p.Y, kMinusInfinity);
  EXPECT_EQ(mapper_->MapCameraPointToColorSpace(CameraSpacePoint{0, 0, 1}, nullptr), E_POINTER);
  std::vector<UINT16> depth(217088, 1000);
  std::vector<ColorSpacePoint> out(217088);
  EXPECT_EQ(mapper_->MapDepthFrameToColorSpace(217087, depth.data(), 217088, out.data()), E_INVALIDARG);
}

// The frame mappings are the point mappings pixel by pixel, the depth
// frame's own pixels included; beside a near person some wall pixels are
// hidden from the colour camera.
TEST_F(SensorMappings, FrameMappingsAgreeWithThePointMappingsAndTheRendering) {
  tzsim::scene::enter(1, 0, 1.5);
  std::vector<UINT16> depth = depth_frame();
  ASSERT_EQ(depth.size(), 217088u);
  std::vector<CameraSpacePoint> camera(217088);
  std::vector<ColorSpacePoint> color(217088);
  ASSERT_EQ(mapper_->MapDepthFrameToCameraSpace(217088, depth.data(), 217088, camera.data()), S_OK);
  ASSERT_EQ(mapper_->MapDepthFrameToColorSpace(217088, depth.data(), 217088, color.data()), S_OK);
  int shadow = 0;
  for (uint32_t i = 0; i < 217088; i += 7) {
    DepthSpacePoint dp{float(i % 512), float(i / 512)};
    CameraSpacePoint c{};
    ASSERT_EQ(mapper_->MapDepthPointToCameraSpace(dp, depth[i], &c), S_OK);
    if (depth[i] == 0) {
      EXPECT_EQ(camera[i].X, kMinusInfinity);
      EXPECT_EQ(color[i].X, kMinusInfinity);
      continue;
    }
    EXPECT_EQ(camera[i].X, c.X);
    EXPECT_EQ(camera[i].Y, c.Y);
    EXPECT_EQ(camera[i].Z, c.Z);
    ColorSpacePoint p{};
    ASSERT_EQ(mapper_->MapDepthPointToColorSpace(dp, depth[i], &p), S_OK);
    if (color[i].X == kMinusInfinity) {
      if (p.X != kMinusInfinity) ++shadow;
      continue;
    }
    EXPECT_EQ(color[i].X, p.X);
    EXPECT_EQ(color[i].Y, p.Y);
  }
  EXPECT_GT(shadow, 5);
}

// Colour to depth and back: a colour pixel's depth point maps back onto
// that colour pixel.
TEST_F(SensorMappings, ColorFrameToDepthIsTheInverseOfDepthFrameToColor) {
  tzsim::scene::enter(1, 0.2, 2.0);
  std::vector<UINT16> depth = depth_frame();
  std::vector<DepthSpacePoint> at(1920 * 1080);
  ASSERT_EQ(mapper_->MapColorFrameToDepthSpace(217088, depth.data(), 1920 * 1080, at.data()), S_OK);
  int mapped = 0, unmapped = 0;
  double worst = 0;
  for (int row = 0; row < 1080; row += 7) {
    for (int col = 0; col < 1920; col += 11) {
      const DepthSpacePoint& d = at[size_t(row) * 1920 + col];
      if (d.X == kMinusInfinity) {
        ++unmapped;
        continue;
      }
      ++mapped;
      // The depth there, interpolated as the mapping does.
      int x0 = int(std::floor(d.X)), y0 = int(std::floor(d.Y));
      double fx = d.X - x0, fy = d.Y - y0;
      auto at_depth = [&](int x, int y) { return double(depth[size_t(std::min(y, 423)) * 512 + std::min(x, 511)]); };
      double corners[4] = {at_depth(x0, y0), at_depth(x0 + 1, y0), at_depth(x0, y0 + 1), at_depth(x0 + 1, y0 + 1)};
      // Only on one smooth surface is the depth there known well enough
      // to map back (at an edge the mapping took the nearer surface).
      if (*std::max_element(corners, corners + 4) - *std::min_element(corners, corners + 4) > 20) continue;
      double z = (1 - fy) * ((1 - fx) * corners[0] + fx * corners[1]) + fy * ((1 - fx) * corners[2] + fx * corners[3]);
      ColorSpacePoint back{};
      ASSERT_EQ(mapper_->MapDepthPointToColorSpace(d, UINT16(std::lround(z)), &back), S_OK);
      ASSERT_NE(back.X, kMinusInfinity);
      double err = double(std::max(std::fabs(back.X - col), std::fabs(back.Y - row)));
      worst = std::max(worst, err);
    }
  }
  EXPECT_LT(worst, 0.3);
  EXPECT_GT(mapped, 10000);
  EXPECT_GT(unmapped, 100);  // the colour camera sees wider than the depth camera
}

}  // namespace
