// The two smoothing attributes, `facesuausmooth` for the face units and
// `smoothing` for the joints, take the same values: non-finite ones are
// refused with an error and change nothing, the rest are clipped to what the
// Holt filter is defined on (smoothing and correction 0..1, the others at
// least 0).
#include <gtest/gtest.h>

#include <string>

#include "tzhost_run.h"

namespace {

TEST(FaceSmoothingHost, BothAttributesRefuseNonFiniteAndClipTheRest) {
  const tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @faces 1 @facesuau 2\n"
      "1 facesuausmooth 1.5 -1 0.5 -0.05 0.04\n1 getfacesuausmooth\n"
      "1 facesuausmooth 1e39 0 0 0 0\n1 getfacesuausmooth\n"
      "1 facesuausmooth 0.5 1e999 0.5 0.05 0.04\n1 getfacesuausmooth\n"
      "1 smoothing 1.5 -1 0.5 -0.05 0.04\n1 getsmoothing\n"
      "1 smoothing 0.5 0.5 -1e39 0.05 0.04\n1 getsmoothing\n");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  EXPECT_EQ(run.starting_with("#1 out5: facesuausmooth"),
            (std::vector<std::string>(3, "#1 out5: facesuausmooth 1 0 0.5 0 0.04")))
      << run.joined();
  EXPECT_EQ(run.starting_with("#1 out5: smoothing"),
            (std::vector<std::string>(2, "#1 out5: smoothing 1 0 0.5 0 0.04")))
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

}  // namespace
