// The two smoothing attributes, `facesuausmooth` for the face units and
// `smoothing` for the joints, take the same values: non-finite ones are
// refused with an error and change nothing, finite ones are kept as given.
// Whatever finite values they hold, every joint, joint pixel and animation
// unit the box sends is a number, and no smoothed joint lies farther than
// 10 m from the sensor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

TEST(FaceSmoothingHost, BothAttributesKeepFiniteValuesAndRefuseTheRest) {
  const tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @faces 1 @facesuau 2\n"
      "1 facesuausmooth 1.5 -1 0.5 -0.05 0.04\n1 getfacesuausmooth\n"
      "1 facesuausmooth 1e39 0 0 0 0\n1 getfacesuausmooth\n"
      "1 facesuausmooth 0.5 1e999 0.5 0.05 0.04\n1 getfacesuausmooth\n"
      "1 smoothing 1.5 -1 0.5 -0.05 0.04\n1 getsmoothing\n"
      "1 smoothing 0.5 0.5 -1e39 0.05 0.04\n1 getsmoothing\n");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  EXPECT_EQ(run.starting_with("#1 out5: facesuausmooth"),
            (std::vector<std::string>(3, "#1 out5: facesuausmooth 1.5 -1 0.5 -0.05 0.04")))
      << run.joined();
  EXPECT_EQ(run.starting_with("#1 out5: smoothing"),
            (std::vector<std::string>(2, "#1 out5: smoothing 1.5 -1 0.5 -0.05 0.04")))
      << run.joined();
  EXPECT_EQ(run.starting_with("error: ").size(), 3u) << run.joined();
}

// A value that made the unit filter's history infinite used to leave every
// "animunits" at nan, even after the attribute was set back. Refused now,
// the units stay numbers while the mouth moves.
TEST(FaceSmoothingHost, AnimationUnitsStayFiniteWhatEverTheAttributeWasGiven) {
  std::string script =
      "new tz.orvane @faces 1 @facesuau 2 @facesuausmooth 1e39 0.5 0.5 0.05 0.04\n"
      "1 open\nscene person 1 enter 0.3 2\nwait 300\n"
      "1 facesuausmooth 1.5 0.5 0.5 0.05 0.04\n";
  for (int k = 0; k < 12; ++k) {
    script += k % 2 ? "scene person 1 mouth 0.9\n" : "scene person 1 mouth 0.1\n";
    script += "wait 60\n1 bang\n";
    if (k == 6) script += "1 facesuausmooth 1e39 0 0 0 0\n";
  }
  script += "1 close\n";
  const tztest::HostRun run = tztest::run_tzhost(script);
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  const std::vector<std::string> units = run.starting_with("#1 out4: /face/1/animunits");
  EXPECT_EQ(units.size(), 12u) << run.joined();
  for (const std::string& line : units) {
    EXPECT_EQ(line.find("nan"), std::string::npos) << line;
    EXPECT_EQ(line.find("inf"), std::string::npos) << line;
  }
}

// The numbers of a message line after its selector ("#1 out4: /skel/1/head
// X Y Z C ...").
std::vector<double> message_numbers(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word >> word >> word;
  std::vector<double> out;
  while (in >> word) out.push_back(std::strtod(word.c_str(), nullptr));
  return out;
}

bool line_begins(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Extreme finite settings, each given to both attributes at once while a
// person walks away from the sensor and moves the mouth. Every case is read
// back as given; then what the bangs send must be numbers: world joints
// within the 10 m of a smoothed joint (plus the sensor's height), depths
// likewise, pixels on the picture, animation units finite.
TEST(FaceSmoothingHost, ExtremeFiniteSettingsSendOnlyNumbers) {
  struct Setting {
    const char* given;
    const char* readback;  // as the host prints float32
  };
  const Setting settings[] = {
      {"0.5 0.5 3.4e38 3.4e38 3.4e38", "0.5 0.5 3.4e+38 3.4e+38 3.4e+38"},
      {"1.5 -0.2 -1 -0.05 -0.04", "1.5 -0.2 -1 -0.05 -0.04"},
      {"3.4e38 3.4e38 3.4e38 3.4e38 3.4e38", "3.4e+38 3.4e+38 3.4e+38 3.4e+38 3.4e+38"},
      {"-3.4e38 -3.4e38 -3.4e38 -3.4e38 -3.4e38", "-3.4e+38 -3.4e+38 -3.4e+38 -3.4e+38 -3.4e+38"},
      {"1 1 3.4e38 0 3.4e38", "1 1 3.4e+38 0 3.4e+38"},
      {"2 2 2 0.05 1e10", "2 2 2 0.05 1e+10"},
      {"-1 3 -1e20 3.4e38 -3.4e38", "-1 3 -1e+20 3.4e+38 -3.4e+38"},
      {"1e-45 1e-45 3.4e38 1e-45 3.4e38", "1.4013e-45 1.4013e-45 3.4e+38 1.4013e-45 3.4e+38"},
      {"0.5 0.5 0.5 3.4e38 1e-45", "0.5 0.5 0.5 3.4e+38 1.4013e-45"},
  };
  std::string script =
      "new tz.orvane @skeleton 2 @skelcolor 1 @skeldepth 1 @faces 1 @facesuau 2\n"
      "scene person 1 enter 0 2\n1 open\nwait 300\nscene person 1 path 3000 1 3\n";
  for (const Setting& s : settings) {
    script += std::string("1 smoothing ") + s.given + "\n1 facesuausmooth " + s.given + "\n";
    script += "1 getsmoothing\n1 getfacesuausmooth\n";
    for (int k = 0; k < 6; ++k) {
      script += k % 2 ? "scene person 1 mouth 0.9\n" : "scene person 1 mouth 0.1\n";
      script += "wait 50\n1 bang\n";
    }
  }
  script += "1 close\n";
  const tztest::HostRun run = tztest::run_tzhost(script);
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  EXPECT_TRUE(run.starting_with("error: ").empty()) << run.joined();

  constexpr double kWorldReach = 11.0;
  // Lines in script order: each case's read-back opens its lines.
  int index = -1;
  std::vector<int> joints(std::size(settings), 0);
  std::vector<int> units(std::size(settings), 0);
  for (const std::string& line : run.lines) {
    if (line_begins(line, "#1 out5: smoothing ")) {
      ++index;
      ASSERT_LT(index, static_cast<int>(std::size(settings)));
      EXPECT_EQ(line, std::string("#1 out5: smoothing ") + settings[index].readback);
      continue;
    }
    if (line_begins(line, "#1 out5: facesuausmooth ")) {
      EXPECT_EQ(line, std::string("#1 out5: facesuausmooth ") + settings[index].readback);
      continue;
    }
    if (index < 0 || !line_begins(line, "#1 out4: /")) continue;
    SCOPED_TRACE(std::string(settings[index].given) + ": " + line);
    const std::vector<double> v = message_numbers(line);
    for (double d : v) ASSERT_TRUE(std::isfinite(d));
    if (line_begins(line, "#1 out4: /skel/") || line_begins(line, "#1 out4: /user/")) {
      ++joints[index];
      ASSERT_GE(v.size(), 3u);
      for (int i = 0; i < 3; ++i) EXPECT_LE(std::fabs(v[i]), kWorldReach);
    } else if (line_begins(line, "#1 out4: /skeldepth/")) {
      ASSERT_EQ(v.size(), 4u);
      EXPECT_TRUE(v[0] >= 0 && v[0] <= 511 && v[1] >= 0 && v[1] <= 423);
      EXPECT_TRUE(v[2] >= 0 && v[2] <= kWorldReach);
    } else if (line_begins(line, "#1 out4: /skelcolor/")) {
      ASSERT_EQ(v.size(), 3u);
      EXPECT_TRUE(v[0] >= 0 && v[0] <= 1919 && v[1] >= 0 && v[1] <= 1079);
    } else if (line_begins(line, "#1 out4: /face/1/animunits")) {
      ++units[index];
    }
  }
  EXPECT_EQ(index + 1, static_cast<int>(std::size(settings)));
  // Every case was seen at work.
  for (size_t i = 0; i < std::size(settings); ++i) {
    SCOPED_TRACE(settings[i].given);
    EXPECT_GE(joints[i], 6 * 26);
    EXPECT_GE(units[i], 3);
  }
}

}  // namespace
