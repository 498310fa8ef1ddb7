// tzhost's commands for the simulated sensor runtime: `fault`, `sensor` and
// `ledger`, as scripts use them.
#include <gtest/gtest.h>

#include "tzhost_run.h"

namespace {

// Fault codes appear in hex, as signed and unsigned decimal and as null, some with a trailing
// count, and off is used both after a call name and alone.
TEST(SensorCommands, WellFormedCommandsRunAndReport) {
  tztest::HostRun run = tztest::run_tzhost(
      "fault IKinectSensor::Open 0x80004005 2\n"
      "fault GetDefaultKinectSensor -2147467259\n"
      "fault GetDefaultKinectSensor 2147500037 1\n"
      "fault ICoordinateMapper::GetDepthCameraIntrinsics null 14\n"
      "fault IKinectSensor::get_IsAvailable null\n"
      "fault IKinectSensor::Open off\n"
      "fault off\n"
      "sensor unplug\n"
      "sensor intrinsics 365.5 365.5 254.9 205.4 0.09 -0.27 0.095\n"
      "sensor tablesize 100\n"
      "sensor capabilities 1\n"
      "sensor geometry color 1280 720 4\n"
      "sensor mappingchanged\n"
      "sensor show\n"
      "sensor calls IKinectSensor::Open\n"
      "ledger\n");
  // After sensor unplug the sensor reports neither plugged nor open, no reader mask or
  // subscriptions, and no call to IKinectSensor::Open, so its count is 0.
  EXPECT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_TRUE(run.has_line("sensor: plugged 0")) << run.joined();
  EXPECT_TRUE(run.has_line("sensor: open 0")) << run.joined();
  EXPECT_TRUE(run.has_line("sensor: readermask none")) << run.joined();
  EXPECT_TRUE(run.has_line("sensor: subscriptions 0")) << run.joined();
  EXPECT_TRUE(run.has_line("sensor: calls IKinectSensor::Open 0")) << run.joined();
  EXPECT_TRUE(run.has_line("ledger: 0 outstanding")) << run.joined();
  EXPECT_TRUE(run.starting_with("ledger: problem").empty()) << run.joined();
}

TEST(SensorCommands, BadArgumentsStopTheScriptWithUsage) {
  // The lines cover a missing code, a misspelled call, a non-hex digit, a code above 32 bits, a
  // signed hex code, a zero, word or negative count, a count after off, and extra arguments.
  const char* bad[] = {
      "fault",
      "fault IKinectSensor::Open",
      "fault IKinectSensor::Opem 0x80004005",
      "fault IKinectSensor::Open 0x8000400G",
      "fault IKinectSensor::Open 0x100000000",
      "fault IKinectSensor::Open -0x1",
      "fault IKinectSensor::Open 0x80004005 0",
      "fault IKinectSensor::Open 0x80004005 two",
      "fault IKinectSensor::Open null -1",
      "fault IKinectSensor::Open off 2",
      "fault IKinectSensor::Open 0x80004005 2 3",
      "sensor",
      "sensor wobble",
      "sensor unplug now",
      "sensor tablesize -1",
      "sensor intrinsics 1 2 3",
      "sensor geometry bogus 1 1 1",
      "sensor calls Nothing",
      "ledger everything",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    // Each bad line runs alone in a fresh tzhost, followed by a ledger line.
    tztest::HostRun run = tztest::run_tzhost(std::string(line) + "\nledger\n");
    EXPECT_NE(run.exit_code, 0);
    // Either text passes for every line, so a line may fail with a usage message or with unknown
    // call.
    EXPECT_TRUE(run.err.find("usage") != std::string::npos || run.err.find("unknown call") != std::string::npos)
        << run.err;
    EXPECT_TRUE(run.starting_with("ledger:").empty());  // the script stopped at the bad line
  }
}

}  // namespace
