// What `open`, `read` and `close` answer on dumpout and post, and what an
// open records about the sensor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// The value of the single line "#1 out5: NAME VALUE".
double value_of(const tztest::HostRun& run, const std::string& name) {
  // Collects the lines carrying exactly that prefix and parses the number after it, so "#1 out5:
  // depthfocal 365.5" gives 365.5; zero or several matches give NAN, which fails any equality
  // check.
  const std::vector<std::string> lines = run.starting_with("#1 out5: " + name + " ");
  if (lines.size() != 1) return NAN;
  return std::strtod(lines[0].c_str() + std::string("#1 out5: " + name + " ").size(), nullptr);
}

// Box 2's read answers with emulate.xml whatever arguments it got, and box 1's read after its
// close opens it again, so the script's end frees two open boxes, each answering close in creation
// order.
TEST(OpenAnswers, OpenAndReadAnswerOnDumpout) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 1\n"
      "new tz.orvane @depthmap 1\n"
      "1 open\n"
      "2 read whatever 7\n"
      "1 close\n"
      "1 read\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  // The boxes left at the end of the script are freed, which answers "close".
  EXPECT_EQ(run.starting_with("#"),
            (std::vector<std::string>{"#1 out5: open 1", "#2 out5: read emulate.xml 1", "#1 out5: close 1",
                                      "#1 out5: read emulate.xml 1", "#1 out5: close 1", "#2 out5: close 1"}));
  EXPECT_TRUE(run.starting_with("error").empty()) << run.joined();
}

// Only the read after verbose 1 warns, since the second open ran while the box was quiet; reading
// an already open box meets the same already-open case.
TEST(OpenAnswers, SecondOpenChangesNothingAndWarnsOnlyWhenVerbose) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 1\n"
      "1 open\n"
      "ledger\nhost\nsensor calls IKinectSensor::OpenMultiSourceFrameReader\n"
      "1 open\n"
      "ledger\nhost\nsensor calls IKinectSensor::OpenMultiSourceFrameReader\n"
      "1 verbose 1\n"
      "1 read\n"
      "1 close\n"
      "1 close\n"
      "ledger\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  // Six answers: both opens, the read, both closes and the close sent when the box is freed at the
  // end.
  const std::vector<std::string> answers = run.starting_with("#1 out5: ");
  EXPECT_EQ(answers, (std::vector<std::string>{"#1 out5: open 1", "#1 out5: open 1", "#1 out5: read emulate.xml 1",
                                               "#1 out5: close 1", "#1 out5: close 1", "#1 out5: close 1"}));
  const std::vector<std::string> ledger = run.starting_with("ledger: ");
  const std::vector<std::string> host = run.starting_with("host: ");
  const std::vector<std::string> readers = run.starting_with("sensor: calls ");
  // The ledger is asked three times, after the first open, after the second and after both closes;
  // host and reader counts are asked twice.
  ASSERT_EQ(ledger.size(), 3u);
  ASSERT_EQ(host.size(), 2u);
  ASSERT_EQ(readers.size(), 2u);
  // The second open leaves the ledger, host state and reader-open count exactly as the first open
  // left them.
  EXPECT_EQ(ledger[1], ledger[0]);
  EXPECT_EQ(host[1], host[0]);
  EXPECT_EQ(readers[1], readers[0]);
  EXPECT_EQ(ledger[2], "ledger: 0 outstanding") << "a close of a closed box changes nothing";
  EXPECT_EQ(run.starting_with("warning"),
            std::vector<std::string>{"warning: tz.orvane: Already open and initialized."});
}

TEST(OpenAnswers, NothingChosenIsRefused) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane\n"
      "1 open\n"
      "1 read\n"
      "ledger\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  const std::string refused = "error: tz.orvane: No data streams chosen for output.";
  const std::string invalid = "error: tz.orvane: One or more internal arguments are invalid. hr=0x80070057";
  // Without any chosen matrix, both open and read post the refusal followed by the
  // invalid-argument error, answer 0 and leave nothing outstanding.
  EXPECT_EQ(run.starting_with("error"), (std::vector<std::string>{refused, invalid, refused, invalid}));
  EXPECT_TRUE(run.has_line("#1 out5: open 0")) << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: read emulate.xml 0")) << run.joined();
  EXPECT_TRUE(run.has_line("ledger: 0 outstanding")) << run.joined();
  EXPECT_EQ(run.starting_with("sensor: calls").size(), 0u);
}

// With Kinect20.dll reported at this version the external is disabled: open posts two errors,
// answers 0 and never calls GetDefaultKinectSensor.
TEST(OpenAnswers, DisabledExternalRefusesEveryOpen) {
  tztest::HostRun run = tztest::run_tzhost(
      "machine file Kinect20.dll 2.0.1410.17999\n"
      "new tz.orvane @depthmap 1\n"
      "1 open\n"
      "sensor calls GetDefaultKinectSensor\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  const std::vector<std::string> errors = run.starting_with("error: tz.orvane: ");
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "error: tz.orvane: tz.orvane has been disabled due to previously reported problems.",
                        "error: tz.orvane: General access denied error. hr=0x80070005"}));
  EXPECT_TRUE(run.has_line("#1 out5: open 0")) << run.joined();
  EXPECT_TRUE(run.has_line("sensor: calls GetDefaultKinectSensor 0")) << run.joined();
}

// Only box 1 is watched; its empty id becomes defaultkinectid during open, which it notifies,
// while box 2's explicit id 7 fails the open with the invalid-argument error and stays 7.
TEST(OpenAnswers, EmptySensorIdBecomesTheDefault) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 1\n"
      "new tz.orvane @depthmap 1 @idkinect 7\n"
      "watch 1\n"
      "1 open\n"
      "1 getidkinect\n"
      "2 open\n"
      "2 getidkinect\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_TRUE(run.has_line("#1 notify: attr_modified idkinect")) << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: idkinect defaultkinectid")) << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: open 1")) << run.joined();
  EXPECT_TRUE(run.has_line("#2 out5: open 0")) << run.joined();
  EXPECT_TRUE(run.has_line("#2 out5: idkinect 7")) << run.joined();
  EXPECT_EQ(run.starting_with("error"),
            std::vector<std::string>{"error: tz.orvane: One or more internal arguments are invalid. hr=0x80070057"});
}

TEST(OpenAnswers, OpenRecordsTheSensorAndNotifiesEachValue) {
  tztest::HostRun run = tztest::run_tzhost(
      "sensor intrinsics 360 371 250 200 0.1 -0.2 0.05\n"
      "new tz.orvane @depthmap 1\n"
      "watch 1\n"
      "1 open\n"
      "1 getdepthfov\n1 getcolorfov\n1 getdepthintrinsics\n1 getdepthfocal\n1 getcolorfocal\n"
      "1 getaccel\n1 getfloor\n1 getelevation\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  // Open notifies each recorded value once, in this order, elevation ahead of accel and floor.
  EXPECT_EQ(run.starting_with("#1 notify: "),
            (std::vector<std::string>{"#1 notify: attr_modified idkinect", "#1 notify: attr_modified depthfov",
                                      "#1 notify: attr_modified colorfov", "#1 notify: attr_modified depthintrinsics",
                                      "#1 notify: attr_modified depthfocal", "#1 notify: attr_modified colorfocal",
                                      "#1 notify: attr_modified elevation", "#1 notify: attr_modified accel",
                                      "#1 notify: attr_modified floor"}));
  EXPECT_TRUE(run.has_line("#1 out5: depthintrinsics 360 371 250 200 0.1 -0.2 0.05")) << run.joined();
  // The depth focal length is the mean of the first two intrinsics: (360 + 371) / 2 = 365.5.
  EXPECT_DOUBLE_EQ(value_of(run, "depthfocal"), 365.5);
  // The script sets no accelerometer, floor or elevation, and these are the values open then
  // records.
  EXPECT_TRUE(run.has_line("#1 out5: accel 0 -1 0 0")) << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: floor 0 0 0 0 0 0")) << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: elevation 0")) << run.joined();

  // The colour focal length follows from the colour camera's field of view.
  const std::vector<std::string> colorfov = run.starting_with("#1 out5: colorfov ");
  ASSERT_EQ(colorfov.size(), 1u) << run.joined();
  double h = 0, v = 0;
  ASSERT_EQ(std::sscanf(colorfov[0].c_str(), "#1 out5: colorfov %lf %lf", &h, &v), 2);
  const double radians = 3.14159265358979 / 180.0;
  // Each axis gives pixels / (2 tan(fov / 2)) over a 1920 by 1080 frame, and the two are averaged;
  // a 90 degree horizontal field, for example, gives 1920 / 2 = 960.
  const double expected = (1920 / (2 * std::tan(h * radians / 2)) + 1080 / (2 * std::tan(v * radians / 2))) / 2;
  EXPECT_NEAR(value_of(run, "colorfocal"), expected, 0.01);
  // The depth field of view is only checked to be answered once.
  EXPECT_EQ(run.starting_with("#1 out5: depthfov ").size(), 1u) << run.joined();
}

// With the reader call failing with 0x800704DF, open still answers 1 but stops there; a later
// fault on GetDefaultKinectSensor likewise answers 1, and both rounds end with nothing outstanding
// and no error.
TEST(OpenAnswers, AlreadyInitialisedEndsOpenAsSuccess) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 1\n"
      "fault IKinectSensor::OpenMultiSourceFrameReader 0x800704DF\n"
      "1 open\n"
      "sensor show\n"
      "sensor calls ICoordinateMapper::SubscribeCoordinateMappingChanged\n"
      "sensor calls IKinectSensor::SubscribeIsAvailableChanged\n"
      "1 open\n"
      "1 close\n"
      "ledger\n"
      "fault off\n"
      "fault GetDefaultKinectSensor 0x800704DF\n"
      "1 open\n"
      "1 close\n"
      "ledger\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  // Three opens, two explicit closes and the close on free, all answering 1.
  EXPECT_EQ(run.starting_with("#1 out5: "),
            (std::vector<std::string>{"#1 out5: open 1", "#1 out5: open 1", "#1 out5: close 1", "#1 out5: open 1",
                                      "#1 out5: close 1", "#1 out5: close 1"}));
  // The steps after the reader did not run.
  EXPECT_TRUE(run.has_line("sensor: subscriptions 0")) << run.joined();
  EXPECT_TRUE(run.has_line("sensor: calls ICoordinateMapper::SubscribeCoordinateMappingChanged 0")) << run.joined();
  EXPECT_TRUE(run.has_line("sensor: calls IKinectSensor::SubscribeIsAvailableChanged 0")) << run.joined();
  EXPECT_EQ(run.starting_with("ledger: "),
            (std::vector<std::string>{"ledger: 0 outstanding", "ledger: 0 outstanding"}));
  EXPECT_TRUE(run.starting_with("error").empty()) << run.joined();
}

// A null handle from SubscribeIsAvailableChanged does not fail the open, and close then makes no
// UnsubscribeIsAvailableChanged call while still clearing the ledger.
TEST(OpenAnswers, ZeroAvailabilityHandleIsAccepted) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 1\n"
      "fault IKinectSensor::SubscribeIsAvailableChanged null\n"
      "1 open\n"
      "sensor show\n"
      "1 close\n"
      "sensor calls IKinectSensor::UnsubscribeIsAvailableChanged\n"
      "ledger\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: open 1")) << run.joined();
  EXPECT_TRUE(run.has_line("sensor: subscriptions 1")) << "only the mapping subscription" << run.joined();
  EXPECT_TRUE(run.has_line("sensor: calls IKinectSensor::UnsubscribeIsAvailableChanged 0")) << run.joined();
  EXPECT_TRUE(run.has_line("ledger: 0 outstanding")) << run.joined();
}

}  // namespace
