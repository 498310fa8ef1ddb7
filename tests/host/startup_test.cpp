// Start-up as the host sees it: banner, runtime and processor checks, and
// the power cautions, on machines set up by tzhost's `machine` keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// The exact error line for a runtime file that is missing, has no version or is older than the
// version it names; the tests match it whole, so any change to the host's wording must be made
// here as well.
const char* const kRuntimeError = "error: tz.orvane requires Kinect runtime Kinect20.dll 2.0.1410.18000 or greater";
const char* const kCpuError =
    "error: tz.orvane needs a CPU that supports SSSE3 instructions from Intel (since 2006) or AMD (since 2011)";

// Index 0 is an empty placeholder so that each number in a CautionCase's list is the caution's
// position, 1 to 8, which is also the order the host posts them in when all are due.
const char* const kCaution[9] = {
    "",
    "warning: kinect performance caution: battery saver should be disabled",
    "warning: kinect performance caution: power plan should be a high performance plan",
    "warning: kinect performance caution: power setting (USB selective suspend) should be disabled",
    "warning: kinect performance caution: power setting (Link State Power Management) should be off",
    "warning: kinect performance caution: power setting (Minimum processor state) should be 100%",
    "warning: kinect performance caution: power setting (Maximum processor state) should be 100%",
    "warning: kinect performance caution: power setting (Intel Graphics Power Plan) should be maximum performance",
    "warning: kinect performance caution: NVIDIA power settings should be maximum performance",
};

// Puts the machine setup lines before a single `load`, so each case starts tzhost with only those
// machine keys changed from the defaults.
tztest::HostRun load_with(const std::string& machine_lines) { return tztest::run_tzhost(machine_lines + "load\n"); }

TEST(Startup, DefaultMachinePostsBannerAndNothingElse) {
  // An empty setup keeps the default machine, which must give just the two banner posts, with no
  // error and no caution.
  tztest::HostRun run = load_with("");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  ASSERT_EQ(run.lines.size(), 2u) << run.joined();
  // The banner ends with the platform of the running build, so the check follows pointer width and
  // passes in both 32-bit and 64-bit builds.
  const std::string platform = sizeof(void*) == 8 ? " Win64 2021" : " Win32 2021";
  EXPECT_EQ(run.lines[0].rfind("post: tz.orvane 1.2.20210521+", 0), 0u) << run.lines[0];
  EXPECT_EQ(run.lines[0].substr(run.lines[0].size() - platform.size()), platform) << run.lines[0];
  EXPECT_EQ(run.lines[1].rfind("post: -Compiled with Eigen 3.", 0), 0u) << run.lines[1];
  EXPECT_NE(run.lines[1].find("licensed under Mozilla Public License, v2.0."), std::string::npos);
  EXPECT_EQ(run.lines[1].find("3.3.9"), std::string::npos) << "banner must name the Eigen actually compiled in";
}

// One runtime file setup, and whether it must make the host post kRuntimeError.
struct RuntimeCase {
  const char* setup;
  bool disabled;
};

TEST(Startup, KinectRuntimeVersionTable) {
  const RuntimeCase cases[] = {
      {"machine file Kinect20.dll 2.0.1410.17999\n", true},
      {"machine file Kinect20.dll 2.0.1410.18000\n", false},
      {"machine file Kinect20.dll 2.1.0.0\n", false},
      {"machine file Kinect20.dll 2.0.1409.65535\n", true},
      {"machine file Kinect20.dll 3.0.0.0\n", false},
      {"machine file Kinect20.dll absent\n", true},
      {"machine file Kinect20.dll noversion\n", true},
  };
  for (const RuntimeCase& c : cases) {
    tztest::HostRun run = load_with(c.setup);
    ASSERT_EQ(run.exit_code, 0) << c.setup << run.joined();
    EXPECT_EQ(run.has_line(kRuntimeError), c.disabled) << c.setup << run.joined();
    // A runtime that fails the check posts only its error, never a power caution.
    EXPECT_TRUE(run.starting_with("warning:").empty()) << c.setup << run.joined();
  }
}

TEST(Startup, MissingSpeechRuntimeIsSilent) {
  // The speech runtime is optional: with it absent the output is still only the two banner lines.
  tztest::HostRun run = load_with("machine file mssps.dll absent\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_EQ(run.lines.size(), 2u) << run.joined();
}

TEST(Startup, ProcessorWithoutSsse3IsReportedAndLoadGoesOn) {
  tztest::HostRun run = load_with("machine cpu ssse3 0\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_TRUE(run.has_line(kCpuError)) << run.joined();
  // The default runtime passes, so a failing processor alone must not bring the runtime error with
  // it.
  EXPECT_FALSE(run.has_line(kRuntimeError)) << run.joined();

  // With both checks failing, both errors appear, so neither check stops the other or the load.
  tztest::HostRun both = load_with("machine cpu ssse3 0\nmachine file Kinect20.dll 2.0.1410.17999\n");
  std::vector<std::string> errors = both.starting_with("error:");
  ASSERT_EQ(errors.size(), 2u) << both.joined();
  EXPECT_EQ(errors[0], kRuntimeError);  // the runtime is checked before the processor
  EXPECT_EQ(errors[1], kCpuError);
}

// The name labels failures in the test output; cautions holds kCaution indices in the order they
// must be posted.
struct CautionCase {
  const char* name;
  const char* setup;
  std::vector<int> cautions;
};

TEST(Startup, PowerCautionTable) {
  // On mains the AC value is read and on battery the DC one, so usbsuspend "ac 0 dc 1" warns only
  // on battery. In the read-error row, minprocessor 50 still gives caution 5, but the maxprocessor
  // error stops the checks before intelgraphics 0 could add caution 7. Any failing power query, or
  // an unknown AC status, posts nothing at all, even with battery saver on.
  const CautionCase cases[] = {
      {"healthy", "", {}},
      {"battery saver", "machine power saver 1\n", {1}},
      {"balanced plan", "machine power setting personality 0\n", {2}},
      {"modern standby on Windows 10 hides the plan caution",
       "machine power aoac 1\nmachine os 10 0 19045\nmachine power setting personality 0\n", {}},
      {"modern standby before Windows 10 does not",
       "machine power aoac 1\nmachine os 6 3 9600\nmachine power setting personality 0\n", {2}},
      {"no version record skips only the plan caution",
       "machine os fail\nmachine power setting personality 0\nmachine power setting linkstate 1\n", {4}},
      {"mains reads AC values", "machine power ac 1\nmachine power setting usbsuspend ac 0 dc 1\n", {}},
      {"battery reads DC values", "machine power ac 0\nmachine power setting usbsuspend ac 0 dc 1\n", {3}},
      {"unknown AC status posts nothing", "machine power ac 255\nmachine power saver 1\n"
                                          "machine power setting personality 0\n", {}},
      {"link state", "machine power setting linkstate 2\n", {4}},
      {"processor states", "machine power setting minprocessor 5\nmachine power setting maxprocessor 99\n", {5, 6}},
      {"intel graphics", "machine power setting intelgraphics 1\n", {7}},
      {"first nvidia value", "machine power setting nvidia1 1\n", {8}},
      {"second nvidia value", "machine power setting nvidia1 0\nmachine power setting nvidia2 0\n", {8}},
      {"nvidia first 0 second absent", "machine power setting nvidia1 0\nmachine power setting nvidia2 absent\n", {}},
      {"absent settings take their defaults",
       "machine power setting personality absent\nmachine power setting usbsuspend absent\n"
       "machine power setting linkstate absent\nmachine power setting minprocessor absent\n"
       "machine power setting maxprocessor absent\nmachine power setting intelgraphics absent\n"
       "machine power setting nvidia1 absent\nmachine power setting nvidia2 absent\n",
       {2, 5, 6}},
      {"a read error ends the cautions silently",
       "machine power setting minprocessor 50\nmachine power setting maxprocessor error 5\n"
       "machine power setting intelgraphics 0\n",
       {5}},
      {"access check failure posts nothing", "machine power fail accesscheck 5\nmachine power saver 1\n", {}},
      {"capabilities failure posts nothing", "machine power fail capabilities 5\nmachine power saver 1\n", {}},
      {"status failure posts nothing", "machine power fail status 5\nmachine power saver 1\n", {}},
      {"scheme failure posts nothing", "machine power fail scheme 5\nmachine power saver 1\n", {}},
      {"everything at once, in order",
       "machine power ac 0\nmachine power saver 1\nmachine power setting personality 0\n"
       "machine power setting usbsuspend 1\nmachine power setting linkstate 1\n"
       "machine power setting minprocessor 0\nmachine power setting maxprocessor 0\n"
       "machine power setting intelgraphics 0\nmachine power setting nvidia1 3\n",
       {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const CautionCase& c : cases) {
    tztest::HostRun run = load_with(c.setup);
    ASSERT_EQ(run.exit_code, 0) << c.name << "\n" << run.joined();
    std::vector<std::string> expected;
    for (int i : c.cautions) expected.push_back(kCaution[i]);
    // The whole ordered list of warning lines is compared, so an extra, missing or reordered
    // caution fails the case.
    EXPECT_EQ(run.starting_with("warning:"), expected) << c.name << "\n" << run.joined();
    // Power conditions only ever warn; none of these setups may post an error line.
    EXPECT_TRUE(run.starting_with("error:").empty()) << c.name << "\n" << run.joined();
  }
}

}  // namespace
