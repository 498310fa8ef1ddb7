// The coordinate mapper: depth intrinsics, the depth-to-camera table and
// the coordinate-mapping-changed subscription.
#include <cmath>

#include "sensor_fixture.h"
#include "tzsim/machine.h"

namespace {

// SetUp opens the sensor and takes its mapper, and a failed assertion there stops the test.
// TearDown releases the mapper first, then closes and releases the sensor.
class SensorMapper : public SensorTest {
 protected:
  void SetUp() override {
    SensorTest::SetUp();
    sensor_ = open_sensor();
    ASSERT_NE(sensor_, nullptr);
    ASSERT_EQ(sensor_->get_CoordinateMapper(&mapper_), S_OK);
  }
  void TearDown() override {
    release(mapper_);
    if (sensor_) sensor_->Close();
    release(sensor_);
    SensorTest::TearDown();
  }

  IKinectSensor* sensor_ = nullptr;
  ICoordinateMapper* mapper_ = nullptr;
};

// The mapper returns whatever set_depth_intrinsics last stored, even a zero focal length, and it
// does so for a mapper that already exists.
TEST_F(SensorMapper, IntrinsicsAreThePublishedDepthCalibrationUnlessSet) {
  CameraIntrinsics ci{};
  ASSERT_EQ(mapper_->GetDepthCameraIntrinsics(&ci), S_OK);
  EXPECT_FLOAT_EQ(ci.FocalLengthX, 365.456f);
  EXPECT_FLOAT_EQ(ci.FocalLengthY, 365.456f);
  EXPECT_FLOAT_EQ(ci.PrincipalPointX, 254.878f);
  EXPECT_FLOAT_EQ(ci.PrincipalPointY, 205.395f);
  EXPECT_FLOAT_EQ(ci.RadialDistortionSecondOrder, 0.0905474f);
  EXPECT_FLOAT_EQ(ci.RadialDistortionFourthOrder, -0.26819f);
  EXPECT_FLOAT_EQ(ci.RadialDistortionSixthOrder, 0.0950862f);

  CameraIntrinsics other = ci;
  other.FocalLengthX = 0;
  tzsim::sensor::set_depth_intrinsics(other);
  ASSERT_EQ(mapper_->GetDepthCameraIntrinsics(&ci), S_OK);
  EXPECT_EQ(ci.FocalLengthX, 0.0f);
  EXPECT_EQ(mapper_->GetDepthCameraIntrinsics(nullptr), E_POINTER);
}

// Each entry, distorted and projected again with the intrinsics, must land
// on its own pixel; X grows with the column and Y falls with the row.
TEST_F(SensorMapper, CameraTableHoldsTheUndistortedRayOfEveryDepthPixel) {
  // Taken as a baseline so the test can check that the table call allocates exactly one
  // task-allocator block and that freeing it returns the count to this value.
  long task_blocks = tzsim::cotaskmem_outstanding();
  UINT32 entries = 0;
  PointF* table = nullptr;
  ASSERT_EQ(mapper_->GetDepthFrameToCameraSpaceTable(&entries, &table), S_OK);
  // 217088 is 512 × 424, one entry for each depth pixel.
  ASSERT_EQ(entries, 217088u);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(tzsim::cotaskmem_outstanding(), task_blocks + 1);

  const CameraIntrinsics ci = tzsim::sensor::default_depth_intrinsics();
  double worst = 0;
  for (UINT32 i = 0; i < entries; ++i) {
    double x = table[i].X, y = table[i].Y, r2 = x * x + y * y;
    // The radial factor 1 + k2·r² + k4·r⁴ + k6·r⁶ is evaluated in nested form. It re-applies the
    // distortion that the table removed.
    double f = 1 + r2 * (ci.RadialDistortionSecondOrder +
                         r2 * (ci.RadialDistortionFourthOrder + r2 * ci.RadialDistortionSixthOrder));
    double column = x * f * ci.FocalLengthX + ci.PrincipalPointX;
    // The row is subtracted because camera Y points up while rows count downward.
    double row = ci.PrincipalPointY - y * f * ci.FocalLengthY;
    // Entry i belongs to column i % 512 and row i / 512. For example, i = 1000 gives column 488
    // and row 1.
    worst = std::fmax(worst, std::fabs(column - double(i % 512)));
    worst = std::fmax(worst, std::fabs(row - double(i / 512)));
  }
  EXPECT_LT(worst, 1e-3);
  // Entry 0 is the top-left pixel, left of and above the principal point, so X < 0 and Y > 0; the
  // last entry is the bottom-right pixel, with both signs reversed.
  EXPECT_LT(table[0].X, 0.0f);
  EXPECT_GT(table[0].Y, 0.0f);
  EXPECT_GT(table[217087].X, 0.0f);
  EXPECT_LT(table[217087].Y, 0.0f);
  // The table is the caller's, freed with the COM task allocator.
  CoTaskMemFree(table);
  EXPECT_EQ(tzsim::cotaskmem_outstanding(), task_blocks);
}

// The entry count follows set_camera_table_entries, not the frame size. A zero FocalLengthY still
// succeeds, but every entry comes back as zero.
TEST_F(SensorMapper, CameraTableFollowsTheSetEntryCountAndMissingCalibration) {
  tzsim::sensor::set_camera_table_entries(100);
  UINT32 entries = 0;
  PointF* table = nullptr;
  ASSERT_EQ(mapper_->GetDepthFrameToCameraSpaceTable(&entries, &table), S_OK);
  EXPECT_EQ(entries, 100u);
  CoTaskMemFree(table);

  // One row more than the depth frame, which shows that the count is not limited to the pixel
  // count.
  tzsim::sensor::set_camera_table_entries(217088 + 512);
  CameraIntrinsics ci = tzsim::sensor::default_depth_intrinsics();
  ci.FocalLengthY = 0;
  tzsim::sensor::set_depth_intrinsics(ci);
  ASSERT_EQ(mapper_->GetDepthFrameToCameraSpaceTable(&entries, &table), S_OK);
  ASSERT_EQ(entries, 217088u + 512u);
  bool all_zero = true;
  for (UINT32 i = 0; i < entries; ++i) all_zero = all_zero && table[i].X == 0 && table[i].Y == 0;
  EXPECT_TRUE(all_zero);
  CoTaskMemFree(table);

  tzsim::sensor::set_camera_table_entries(0);
  // Preset to non-null so the test can see that a zero-entry table is returned as a null pointer.
  table = reinterpret_cast<PointF*>(&entries);
  ASSERT_EQ(mapper_->GetDepthFrameToCameraSpaceTable(&entries, &table), S_OK);
  EXPECT_EQ(entries, 0u);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(mapper_->GetDepthFrameToCameraSpaceTable(nullptr, &table), E_POINTER);
}

// Each subscription gets its own distinct, nonzero event. A mapping change sets every one of these
// events.
TEST_F(SensorMapper, MappingChangeSignalsEverySubscriptionUntilReset) {
  WAITABLE_HANDLE a = 0, b = 0;
  ASSERT_EQ(mapper_->SubscribeCoordinateMappingChanged(&a), S_OK);
  ASSERT_EQ(mapper_->SubscribeCoordinateMappingChanged(&b), S_OK);
  ASSERT_NE(a, 0);
  ASSERT_NE(a, b);
  HANDLE ha = reinterpret_cast<HANDLE>(a), hb = reinterpret_cast<HANDLE>(b);
  EXPECT_EQ(WaitForSingleObject(ha, 0), WAIT_TIMEOUT);

  tzsim::sensor::signal_mapping_changed();
  EXPECT_EQ(WaitForSingleObject(ha, 0), WAIT_OBJECT_0);
  // The event stays signalled on a second wait; only ResetEvent clears it.
  EXPECT_EQ(WaitForSingleObject(ha, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(hb, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(ha));
  EXPECT_EQ(WaitForSingleObject(ha, 0), WAIT_TIMEOUT);

  // Plugging does not touch the mapping subscriptions.
  ResetEvent(hb);
  tzsim::sensor::set_plugged(false);
  EXPECT_EQ(WaitForSingleObject(hb, 0), WAIT_TIMEOUT);

  EXPECT_EQ(mapper_->UnsubscribeCoordinateMappingChanged(a), S_OK);
  // Unsubscribing closes the event, so waiting on the old handle fails, and a second unsubscribe
  // is rejected.
  EXPECT_EQ(WaitForSingleObject(ha, 0), WAIT_FAILED);
  EXPECT_EQ(mapper_->UnsubscribeCoordinateMappingChanged(a), E_INVALIDARG);
  EXPECT_EQ(mapper_->UnsubscribeCoordinateMappingChanged(0), E_INVALIDARG);
  // A mapping handle is no availability handle.
  EXPECT_EQ(sensor_->UnsubscribeIsAvailableChanged(b), E_INVALIDARG);
  EXPECT_EQ(mapper_->UnsubscribeCoordinateMappingChanged(b), S_OK);
}

}  // namespace
