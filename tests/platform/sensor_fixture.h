// Shared by the sensor runtime's tests: every test starts from a reset
// sensor and must give back every reference and subscription it took.
#pragma once

#include <gtest/gtest.h>

#include "tz_kinect.h"
#include "tz_windows.h"
#include "tzsim/events.h"
#include "tzsim/scene.h"
#include "tzsim/sensor.h"

class SensorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tzsim::sensor::reset();
    tzsim::scene::reset();
    handles_before_ = tzsim::open_event_handles();
  }
  void TearDown() override {
    EXPECT_EQ(tzsim::sensor::outstanding_references(), 0);
    EXPECT_EQ(tzsim::sensor::live_objects(), 0u);
    EXPECT_EQ(tzsim::sensor::open_subscriptions(), 0u);
    EXPECT_EQ(tzsim::open_event_handles(), handles_before_);
    tzsim::sensor::reset();
  }

  // The default sensor, opened.
  IKinectSensor* open_sensor() {
    IKinectSensor* sensor = nullptr;
    EXPECT_EQ(GetDefaultKinectSensor(&sensor), S_OK);
    if (sensor) {
      EXPECT_EQ(sensor->Open(), S_OK);
    }
    return sensor;
  }

  template <class T>
  static void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
  }

 private:
  size_t handles_before_ = 0;
};
