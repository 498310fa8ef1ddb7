// Shared by the sensor runtime's tests: every test starts from a reset
// sensor and must give back every reference and subscription it took.
#pragma once

#include <gtest/gtest.h>

#include "tz_kinect.h"
#include "tz_windows.h"
#include "tzsim/clock.h"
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

// For tests of what the sensor delivers: the default sensor open, machine
// time from zero on this thread, and a scene without noise.
class OpenSensorTest : public SensorTest {
 protected:
  void SetUp() override {
    SensorTest::SetUp();
    tzsim::clock::set_main_thread_here();
    tzsim::clock::reset();
    tzsim::scene::set_noise(false);
    sensor_ = open_sensor();
  }
  // Subclasses release what they took from the sensor first.
  void TearDown() override {
    if (sensor_) sensor_->Close();
    release(sensor_);
    SensorTest::TearDown();
  }

  IKinectSensor* sensor_ = nullptr;
};
