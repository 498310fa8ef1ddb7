// The world transform is held and applied in float32: a setting after which,
// under either `distmeter` value, a matrix would not be finite, or a point
// within 10 m of the sensor would map beyond the float range, is refused
// with an error and the old value kept, in the 64- and the 32-bit build
// alike; and no body, floor or coordinate message carries a non-finite
// number, before or after `distmeter` is switched.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

struct TransformRangeCase {
  const char* setting;  // a line of the script: box 1 is the object, box 2 the node it follows
  int distmeter;
  const char* read;      // the attribute read afterwards
  const char* expected;  // its answer
  bool refused;
};

// The first word of a line that reads as a number but is not finite.
std::string first_non_finite_word(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    std::string w = word;
    if (!w.empty() && (w[0] == '-' || w[0] == '+')) w.erase(0, 1);
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (w.compare(0, 3, "nan") == 0 || w.compare(0, 3, "inf") == 0) return word;
  }
  return "";
}

TEST(TransformRange, SettingsTheFloatTransformCannotCarryAreRefused) {
  const TransformRangeCase cases[] = {
      // Beyond the float range as a value (the 32-bit build reads it as an infinity).
      {"1 scale 1e39 1 1", 1, "scale", "1 1 1", true},
      {"1 position 1e39 0 0", 1, "position", "0 0 0", true},
      {"1 translate 0 -1e39 0", 0, "translate", "0 0 0", true},
      {"1 rotate 1e39 0 0 1", 1, "rotate", "0 1 0 0", true},  // as the node's quat gave it
      {"1 rotatexyz 0 1e39 0", 1, "rotatexyz", "0 0 0", true},
      {"1 quat 1e39 0 0 1", 1, "quat", "0 0 0 1", true},
      // Finite values whose matrices overflow, under this unit or the other.
      {"1 scale 3e38 3e38 3e38", 1, "scale", "1 1 1", true},
      {"1 scale 1e36 1 1", 1, "scale", "1 1 1", true},
      {"1 scale 1e36 1 1", 0, "scale", "1 1 1", true},
      {"1 scale 1e37", 1, "scale", "1 1 1", true},
      // No inverse in float32.
      {"1 scale 0 1 1", 1, "scale", "1 1 1", true},
      {"1 scale 1 1e-39 1", 1, "scale", "1 1 1", true},
      // A point 10 m away would land beyond the float range.
      {"1 scale 5e34 1 1", 0, "scale", "1 1 1", true},
      // Through the node the object follows.
      {"2 scale 1e36 1 1", 1, "scale", "1 1 1", true},
      {"2 position 0 0 1e39", 1, "position", "0 0 0", true},
      {"2 parentscale 1e36 1 1", 1, "parentscale", "1 1 1", true},
      {"2 parentpos 1e39 0 0", 0, "parentpos", "0 0 0", true},
      // Large but carried: kept.
      {"1 scale 1e30 1 1", 0, "scale", "1e+30 1 1", false},
      {"1 position 3e38 0 0", 1, "position", "3e+38 0 0", false},
      {"1 scale 1e-30 1 1", 1, "scale", "1e-30 1 1", false},
  };
  for (const TransformRangeCase& c : cases) {
    const std::string label = std::string(c.setting) + " at distmeter " + std::to_string(c.distmeter);
    SCOPED_TRACE(label);
    const std::string other = std::to_string(1 - c.distmeter);
    const tztest::HostRun run = tztest::run_tzhost(
        "scene person 1 enter 0.3 2.5\n"
        "new tz.orvane @skeleton 1 @flooronbang 1 @distmeter " + std::to_string(c.distmeter) + "\n"
        "new animnode @name rig\n1 anim rig\n1 open\nwait 100\n" + c.setting + "\n1 get" + c.read + "\n"
        "1 bang\n1 pixeltoskel 256 212 2.5\n1 depthtoskel 256 212 2.5\n1 skeltodepth 0.1 0 2.5\n"
        "1 skeltocolor 0.1 0 2.5\n1 distmeter " + other + "\nwait 40\n1 bang\n1 pixeltoskel 256 212 2.5\n"
        "1 skeltodepth 0.1 0 2.5\n1 close\nfree 1\nfree 2\n");
    ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
    EXPECT_TRUE(run.has_line(std::string("#1 out5: ") + c.read + " " + c.expected)) << run.joined();
    const std::vector<std::string> refusals = run.starting_with("error: ");
    if (c.refused) {
      EXPECT_EQ(refusals.size(), 1u) << run.joined();
      if (!refusals.empty()) {
        EXPECT_NE(refusals[0].find(std::string("@") + c.read + " refused"), std::string::npos) << refusals[0];
      }
    } else {
      EXPECT_TRUE(refusals.empty()) << run.joined();
    }
    // Both bangs sent the person and the floor, and every coordinate was answered.
    size_t users = 0, floors = 0, replies = 0;
    for (const std::string& line : run.lines) {
      users += line.find("/user/1 ") != std::string::npos;
      floors += line.find("/floor ") != std::string::npos;
      for (const char* reply : {"pixeltoskel ", "depthtoskel ", "skeltodepth ", "skeltocolor "})
        replies += line.find(std::string("out5: ") + reply) != std::string::npos;
      EXPECT_EQ(first_non_finite_word(line), "") << line;
    }
    EXPECT_EQ(users, 2u) << run.joined();
    EXPECT_EQ(floors, 2u) << run.joined();
    EXPECT_EQ(replies, 6u) << run.joined();
  }
}

// A kept transform still carries a finite depth far past 10 m beyond the
// float range: such a point cannot be mapped and answers zeros.
TEST(TransformRange, AFiniteDepthBeyondTheFloatRangeAnswersZeros) {
  const tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 1 @distmeter 0\n1 open\nwait 100\n1 scale 1e30 1 1\n"
      "1 pixeltoskel 256 212 1e38 256 212 2500\n1 depthtoskel 256 212 -1e38\n1 close\nfree 1\n");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  const std::vector<std::string> pixel = run.starting_with("#1 out5: pixeltoskel ");
  const std::vector<std::string> depth = run.starting_with("#1 out5: depthtoskel ");
  ASSERT_EQ(pixel.size(), 1u) << run.joined();
  ASSERT_EQ(depth.size(), 1u) << run.joined();
  EXPECT_EQ(pixel[0].rfind("#1 out5: pixeltoskel 0 0 0 ", 0), 0u) << pixel[0];
  EXPECT_EQ(first_non_finite_word(pixel[0]), "") << pixel[0];
  EXPECT_EQ(depth[0], "#1 out5: depthtoskel 0 0 0") << run.joined();
}

}  // namespace
