// The shared sensor holder against the simulated runtime: every step of the
// first acquisition failing in turn, sharing, releasing, and the reference
// ledger back at zero after each case.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "frames/kinect2_collection.h"
#include "tz_kinect.h"
#include "tz_max.h"
#include "tzsim/machine.h"
#include "tzsim/sensor.h"

namespace {

namespace sim = tzsim::sensor;

// Used both as the injected fault and as the result expected when AcquireSensor passes it through.
constexpr HRESULT kFault = static_cast<HRESULT>(0x80070015);  // device not ready

// The only id AcquireSensor accepts and the one GetSensorIds lists.
t_symbol* default_id() { return gensym("defaultkinectid"); }

class Holder : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    holder_ = new Kinect2Collection();
  }
  // A Release result of 0 shows the holder held no reference but its own; the later checks require
  // every sensor reference released and the sensor closed.
  void TearDown() override {
    if (holder_) {
      EXPECT_EQ(holder_->Release(), 0u);
    }
    EXPECT_EQ(sim::outstanding_references(), 0);
    EXPECT_EQ(sim::live_objects(), 0u);
    EXPECT_TRUE(sim::ledger_problems().empty());
    EXPECT_FALSE(sim::sensor_open());
    sim::reset();
  }

  HRESULT acquire(IKinectSensor** sensor, bool* notavailable) {
    return holder_->AcquireSensor(default_id(), sensor, notavailable);
  }

  Kinect2Collection* holder_ = nullptr;
};

// Fail and Null use a count of -1 and affect every call; the ThenPass forms affect `count` calls,
// after which the call works.
enum class Inject { Fail, Null, FailThenPass, NullThenPass };

struct AcquireCase {
  const char* call;
  Inject inject;
  int count;              // calls affected (-1: all)
  HRESULT expected;       // AcquireSensor's result
  bool held;              // the holder keeps the sensor open
  bool notavailable;      // the flag after a successful acquisition
  unsigned calls;         // how often `call` ran
  unsigned closes;        // IKinectSensor::Close calls during the acquisition
  uint64_t waited_ms;     // machine time slept during the acquisition
};

// The rows show the retry rhythm: the intrinsics are tried up to 15 times and availability up to
// 8, 500 of machine time apart (14 waits make 7000, 2 make 1000). A failure after Open closes the
// sensor once; a failing Open closes nothing. Availability that answers null throughout still
// succeeds, with the flag set.
TEST_F(Holder, FirstAcquisitionWithEveryStepFailing) {
  const AcquireCase cases[] = {
      {"GetDefaultKinectSensor", Inject::Fail, -1, kFault, false, false, 1, 0, 0},
      {"GetDefaultKinectSensor", Inject::Null, -1, E_NOINTERFACE, false, false, 1, 0, 0},
      {"IKinectSensor::Open", Inject::Fail, -1, kFault, false, false, 1, 0, 0},
      {"IKinectSensor::get_CoordinateMapper", Inject::Fail, -1, kFault, false, false, 1, 1, 0},
      {"IKinectSensor::get_CoordinateMapper", Inject::Null, -1, E_NOINTERFACE, false, false, 1, 1, 0},
      {"ICoordinateMapper::GetDepthCameraIntrinsics", Inject::Fail, -1, kFault, false, false, 15, 1, 7000},
      {"ICoordinateMapper::GetDepthCameraIntrinsics", Inject::Null, -1, kHrSensorNotReady, false, false, 15, 1, 7000},
      {"ICoordinateMapper::GetDepthCameraIntrinsics", Inject::FailThenPass, 14, S_OK, true, false, 15, 0, 7000},
      {"ICoordinateMapper::GetDepthCameraIntrinsics", Inject::NullThenPass, 3, S_OK, true, false, 4, 0, 1500},
      {"IKinectSensor::get_IsAvailable", Inject::Fail, -1, kFault, false, false, 8, 1, 3500},
      {"IKinectSensor::get_IsAvailable", Inject::Null, -1, S_OK, true, true, 8, 0, 3500},
      {"IKinectSensor::get_IsAvailable", Inject::FailThenPass, 7, S_OK, true, false, 8, 0, 3500},
      {"IKinectSensor::get_IsAvailable", Inject::NullThenPass, 2, S_OK, true, false, 3, 0, 1000},
      // A healthy sensor (the fault is on a call the acquisition never makes)
      // answers at once: no wait at all.
      {"IBodyFrameSource::get_BodyCount", Inject::Fail, 1, S_OK, true, false, 0, 0, 0},
  };
  for (const AcquireCase& c : cases) {
    const std::string label = std::string(c.call) + " case " + std::to_string(&c - cases);
    // Each case starts from fresh call counts and faults.
    sim::reset();
    const bool fails = c.inject == Inject::Fail || c.inject == Inject::FailThenPass;
    ASSERT_TRUE(fails ? sim::set_fault(c.call, kFault, c.count) : sim::set_null(c.call, c.count)) << label;

    IKinectSensor* sensor = nullptr;
    // Starting the flag opposite to the expected value shows whether the acquisition wrote it.
    bool notavailable = !c.notavailable;
    const uint64_t clock = tzsim::slept_milliseconds();
    const HRESULT hr = acquire(&sensor, &notavailable);
    EXPECT_EQ(hr, c.expected) << label;
    EXPECT_EQ(tzsim::slept_milliseconds() - clock, c.waited_ms) << label;
    EXPECT_EQ(sim::call_count(c.call), c.calls) << label;
    EXPECT_EQ(sim::call_count("IKinectSensor::Close"), c.closes) << label;
    EXPECT_EQ(sim::sensor_open(), c.held) << label;
    // Faults are cleared before the release, so releasing is not affected by them.
    sim::clear_faults();

    if (c.held) {
      ASSERT_NE(sensor, nullptr) << label;
      EXPECT_EQ(notavailable, c.notavailable) << label;
      EXPECT_EQ(holder_->ReleaseSensor(sensor), S_OK) << label;
      EXPECT_FALSE(sim::sensor_open()) << label;
    } else {
      EXPECT_EQ(sensor, nullptr) << label;
      EXPECT_EQ(notavailable, !c.notavailable) << label << ": a failed acquisition leaves the flag alone";
      // Nothing is counted: the next acquisition starts again from the top.
      EXPECT_EQ(holder_->ReleaseSensor(nullptr), kHrIllegalStateChange) << label;
    }
    EXPECT_EQ(sim::outstanding_references(), 0) << label;
    EXPECT_EQ(sim::live_objects(), 0u) << label;
  }
}

// A NaN focal length still counts as arrived: the intrinsics are read once and never retried.
TEST_F(Holder, NanFocalLengthCountsAsArrived) {
  CameraIntrinsics intrinsics = sim::default_depth_intrinsics();
  intrinsics.FocalLengthX = std::numeric_limits<float>::quiet_NaN();
  sim::set_depth_intrinsics(intrinsics);
  IKinectSensor* sensor = nullptr;
  bool notavailable = true;
  ASSERT_EQ(acquire(&sensor, &notavailable), S_OK);
  EXPECT_EQ(sim::call_count("ICoordinateMapper::GetDepthCameraIntrinsics"), 1u);
  EXPECT_EQ(holder_->ReleaseSensor(sensor), S_OK);
}

// After a failed first acquisition nothing is kept, so the second acquisition gets and opens the
// sensor again, which makes the counts 2.
TEST_F(Holder, FailedFirstAcquisitionIsRetriedFromTheStart) {
  sim::set_null("ICoordinateMapper::GetDepthCameraIntrinsics");
  IKinectSensor* sensor = nullptr;
  bool notavailable = false;
  EXPECT_EQ(acquire(&sensor, &notavailable), kHrSensorNotReady);
  sim::clear_faults();
  ASSERT_EQ(acquire(&sensor, &notavailable), S_OK);
  EXPECT_EQ(sim::call_count("GetDefaultKinectSensor"), 2u);
  EXPECT_EQ(sim::call_count("IKinectSensor::Open"), 2u);
  EXPECT_EQ(holder_->ReleaseSensor(sensor), S_OK);
}

TEST_F(Holder, UsersShareOneOpenedSensor) {
  IKinectSensor* first = nullptr;
  IKinectSensor* second = nullptr;
  bool firstFlag = true;
  ASSERT_EQ(acquire(&first, &firstFlag), S_OK);
  EXPECT_FALSE(firstFlag);

  // The shared path neither waits again nor touches the caller's flag.
  sim::set_null("IKinectSensor::get_IsAvailable");
  sim::set_null("ICoordinateMapper::GetDepthCameraIntrinsics");
  bool secondFlag = true;
  const uint64_t clock = tzsim::slept_milliseconds();
  // The second user gets the same pointer, with no wait and no availability check, and its flag
  // stays true even though the sensor is available.
  ASSERT_EQ(acquire(&second, &secondFlag), S_OK);
  EXPECT_EQ(tzsim::slept_milliseconds() - clock, 0u);
  EXPECT_EQ(second, first);
  EXPECT_TRUE(secondFlag);
  EXPECT_EQ(sim::call_count("GetDefaultKinectSensor"), 1u);
  EXPECT_EQ(sim::call_count("IKinectSensor::Open"), 1u);
  EXPECT_EQ(sim::call_count("IKinectSensor::get_IsAvailable"), 1u);

  // The sensor closes only when its last user releases it.
  EXPECT_EQ(holder_->ReleaseSensor(first), S_OK);
  EXPECT_TRUE(sim::sensor_open()) << "one user left";
  EXPECT_EQ(sim::call_count("IKinectSensor::Close"), 0u);
  EXPECT_EQ(holder_->ReleaseSensor(second), S_OK);
  EXPECT_FALSE(sim::sensor_open());
  EXPECT_EQ(sim::call_count("IKinectSensor::Close"), 1u);
}

TEST_F(Holder, RefusedIdsAndReleases) {
  IKinectSensor* sensor = nullptr;
  bool notavailable = false;
  // Any id but the default, including an empty one or null, is refused before the sensor is
  // touched; null output pointers give E_POINTER.
  EXPECT_EQ(holder_->AcquireSensor(gensym("1"), &sensor, &notavailable), E_INVALIDARG);
  EXPECT_EQ(holder_->AcquireSensor(gensym(""), &sensor, &notavailable), E_INVALIDARG);
  EXPECT_EQ(holder_->AcquireSensor(nullptr, &sensor, &notavailable), E_INVALIDARG);
  EXPECT_EQ(sim::call_count("GetDefaultKinectSensor"), 0u) << "the sensor is not touched";
  EXPECT_EQ(holder_->AcquireSensor(default_id(), nullptr, &notavailable), E_POINTER);
  EXPECT_EQ(holder_->AcquireSensor(default_id(), &sensor, nullptr), E_POINTER);

  EXPECT_EQ(holder_->ReleaseSensor(nullptr), kHrIllegalStateChange);
  ASSERT_EQ(acquire(&sensor, &notavailable), S_OK);
  // Only compared, never called.
  auto* foreign = reinterpret_cast<IKinectSensor*>(&notavailable);
  EXPECT_EQ(holder_->ReleaseSensor(foreign), E_INVALIDARG);
  // While a sensor is held, null is a bad argument; once nothing is held, releasing the old
  // pointer is refused, and releasing null is an illegal state change.
  EXPECT_EQ(holder_->ReleaseSensor(nullptr), E_INVALIDARG);
  EXPECT_TRUE(sim::sensor_open()) << "refused releases change nothing";

  EXPECT_EQ(holder_->ReleaseSensor(sensor), S_OK);
  EXPECT_EQ(holder_->ReleaseSensor(sensor), E_INVALIDARG) << "no sensor is held any more";
  EXPECT_EQ(holder_->ReleaseSensor(nullptr), kHrIllegalStateChange);
}

TEST_F(Holder, DestroyedWhileUsedClosesTheSensor) {
  IKinectSensor* sensor = nullptr;
  bool notavailable = false;
  // Three users share one sensor; destroying the holder closes it once, whatever the number of
  // users.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(acquire(&sensor, &notavailable), S_OK);
  EXPECT_EQ(holder_->Release(), 0u);
  holder_ = nullptr;
  EXPECT_FALSE(sim::sensor_open());
  EXPECT_EQ(sim::call_count("IKinectSensor::Close"), 1u);
  // TearDown checks that every reference, the users' three included, is gone.
}

TEST_F(Holder, SensorIdsAreTheOneDefault) {
  int32_t count = 0;
  t_atom* ids = nullptr;
  // The id array is allocated for the caller, who frees it with sysmem_freeptr.
  ASSERT_EQ(holder_->GetSensorIds(&count, &ids), S_OK);
  ASSERT_EQ(count, 1);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(atom_getsym(ids), default_id());
  sysmem_freeptr(ids);
  EXPECT_EQ(holder_->GetSensorIds(nullptr, &ids), E_POINTER);
  EXPECT_EQ(sim::call_count("GetDefaultKinectSensor"), 0u) << "listing ids opens nothing";
}

TEST_F(Holder, CountsReferencesAndAnswersOnlyIUnknown) {
  // The count starts at 1; QueryInterface for IUnknown returns the holder and adds a reference, so
  // the Release after it returns 1.
  EXPECT_EQ(holder_->AddRef(), 2u);
  EXPECT_EQ(holder_->Release(), 1u);
  void* unknown = nullptr;
  EXPECT_EQ(holder_->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(holder_));
  EXPECT_EQ(holder_->Release(), 1u);
}

}  // namespace
