// Availability of the sensor and the is-available-changed subscription.
#include "sensor_fixture.h"

namespace {

// Adds two readers to SensorTest. Each returns the BOOLEAN it read, or 2 when nothing was read.
class SensorAvailability : public SensorTest {
 protected:
  // b starts at 2, which is neither TRUE nor FALSE. A get_IsAvailable that succeeds without
  // writing therefore fails the test's TRUE/FALSE comparison.
  static BOOLEAN available(IKinectSensor* sensor) {
    BOOLEAN b = 2;
    EXPECT_EQ(sensor->get_IsAvailable(&b), S_OK);
    return b;
  }
  // Fetches the event args for handle h, reads their IsAvailable and releases them. If the call
  // hands back no args, it returns 2 and nothing is released.
  static BOOLEAN event_data(IKinectSensor* sensor, WAITABLE_HANDLE h) {
    IIsAvailableChangedEventArgs* args = nullptr;
    EXPECT_EQ(sensor->GetIsAvailableChangedEventData(h, &args), S_OK);
    BOOLEAN b = 2;
    if (args) {
      EXPECT_EQ(args->get_IsAvailable(&b), S_OK);
      args->Release();
    }
    return b;
  }
};

// Availability needs both Open and a plugged sensor. Unplugging while open gives FALSE, plugging
// back in gives TRUE again, and Close gives FALSE whatever the plug state.
TEST_F(SensorAvailability, AvailableOnlyWhileOpenAndPlugged) {
  IKinectSensor* sensor = nullptr;
  ASSERT_EQ(GetDefaultKinectSensor(&sensor), S_OK);
  EXPECT_EQ(available(sensor), FALSE);
  ASSERT_EQ(sensor->Open(), S_OK);
  EXPECT_EQ(available(sensor), TRUE);
  tzsim::sensor::set_plugged(false);
  EXPECT_EQ(available(sensor), FALSE);
  tzsim::sensor::set_plugged(true);
  EXPECT_EQ(available(sensor), TRUE);
  ASSERT_EQ(sensor->Close(), S_OK);
  EXPECT_EQ(available(sensor), FALSE);
  release(sensor);
}

// Two subscriptions get separate handles, and one change signals both. A WAITABLE_HANDLE is cast
// to HANDLE so the event waits can be used on it.
TEST_F(SensorAvailability, UnplugAndPlugSignalEverySubscriber) {
  IKinectSensor* sensor = open_sensor();
  WAITABLE_HANDLE a = 0, b = 0;
  ASSERT_EQ(sensor->SubscribeIsAvailableChanged(&a), S_OK);
  ASSERT_EQ(sensor->SubscribeIsAvailableChanged(&b), S_OK);
  HANDLE ha = reinterpret_cast<HANDLE>(a), hb = reinterpret_cast<HANDLE>(b);
  EXPECT_EQ(WaitForSingleObject(ha, 0), WAIT_TIMEOUT);

  tzsim::sensor::set_plugged(false);
  EXPECT_EQ(WaitForSingleObject(ha, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(hb, 0), WAIT_OBJECT_0);
  EXPECT_EQ(event_data(sensor, a), FALSE);
  // The event stays signalled until its owner resets it.
  EXPECT_EQ(WaitForSingleObject(ha, 0), WAIT_OBJECT_0);
  // The events stay signalled, so both are reset here. Without this, the no-change check below
  // would see the signal left over from the unplug.
  ResetEvent(ha);
  ResetEvent(hb);

  // No change, no signal.
  tzsim::sensor::set_plugged(false);
  EXPECT_EQ(WaitForSingleObject(ha, 0), WAIT_TIMEOUT);

  tzsim::sensor::set_plugged(true);
  EXPECT_EQ(WaitForSingleObject(ha, 0), WAIT_OBJECT_0);
  EXPECT_EQ(event_data(sensor, a), TRUE);
  ResetEvent(ha);

  // Closing the sensor ends its availability too.
  sensor->Close();
  // The sensor is still plugged at this point, yet Close alone signals the subscriber.
  EXPECT_EQ(WaitForSingleObject(ha, 0), WAIT_OBJECT_0);

  EXPECT_EQ(sensor->UnsubscribeIsAvailableChanged(a), S_OK);
  EXPECT_EQ(sensor->UnsubscribeIsAvailableChanged(b), S_OK);
  release(sensor);
}

// h + 4 is a value the subscribe call did not return. It is refused by both unsubscribe and
// event-data, and args stays null. A null out-pointer gets E_POINTER. After an unsubscribe, the
// same handle is refused by a second unsubscribe and by event-data.
TEST_F(SensorAvailability, UnknownHandlesAreRefused) {
  IKinectSensor* sensor = open_sensor();
  WAITABLE_HANDLE h = 0;
  ASSERT_EQ(sensor->SubscribeIsAvailableChanged(&h), S_OK);
  EXPECT_EQ(sensor->UnsubscribeIsAvailableChanged(h + 4), E_INVALIDARG);
  IIsAvailableChangedEventArgs* args = nullptr;
  EXPECT_EQ(sensor->GetIsAvailableChangedEventData(h + 4, &args), E_INVALIDARG);
  EXPECT_EQ(args, nullptr);
  EXPECT_EQ(sensor->SubscribeIsAvailableChanged(nullptr), E_POINTER);
  EXPECT_EQ(sensor->UnsubscribeIsAvailableChanged(h), S_OK);
  EXPECT_EQ(sensor->UnsubscribeIsAvailableChanged(h), E_INVALIDARG);
  EXPECT_EQ(sensor->GetIsAvailableChangedEventData(h, &args), E_INVALIDARG);
  sensor->Close();
  release(sensor);
}

}  // namespace
