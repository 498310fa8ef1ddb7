// The floor clip plane (0, 0, 0, 0) is what the sensor's runtime reports
// before it has found the floor: with a body output the floor, gravity,
// elevation and world transform keep what the last found floor gave. Without
// a body output the zero plane is taken as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// The floor and gravity lines of each bang, the elevations asked, and with
// `waist` the levelled waist.
std::vector<std::string> watched(const tztest::HostRun& run, bool waist) {
  std::vector<std::string> out;
  for (const std::string& line : run.lines)
    if (line.rfind("#1 out4: /floor", 0) == 0 || line.rfind("#1 out4: /gravrot", 0) == 0 ||
        (waist && line.rfind("#1 out4: /skel/1/waist", 0) == 0) || line.rfind("#1 out5: elevation", 0) == 0)
      out.push_back(line);
  return out;
}

const char* const kFloorBox = "new tz.orvane @skeleton 1 @rotatemethod 2 @flooronbang 1 @gravrot 1\n";

TEST(FloorNotFound, AZeroPlaneKeepsTheLastFloorGravityAndTransform) {
  struct Case {
    const char* what;
    const char* before;  // the scene as the floor is found
    const char* lose;    // how the next frames lose it
    bool still;          // the person stays where the sensor saw them
  } cases[] = {
      {"the runtime answers no plane", "scene sensor 1 -20\n", "fault IBodyFrame::get_FloorClipPlane null 2\n", true},
      {"the floor is out of view", "scene sensor 1 -20\n", "scene sensor 1 35\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string script = kFloorBox;
    script += c.before;
    script +=
        "1 open\nscene person 1 enter 0 2.5\nwait 100\n"
        "1 bang\n1 getelevation\n";
    script += c.lose;
    script += "wait 34\n1 bang\n1 getelevation\nwait 34\n1 bang\n1 getelevation\n1 close\n";
    const tztest::HostRun run = tztest::run_tzhost(script);
    ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
    // The floor as found at first (-20 degrees, the sensor 1 m up, the
    // waist levelled), then the same lines again at both later bangs
    // (without the waist when the sensor turned: the person moved in its
    // view). The last digits of the normal differ between the builds.
    const std::vector<std::string> seen = watched(run, c.still);
    const size_t block = c.still ? 4 : 3;
    ASSERT_EQ(seen.size(), 3 * block) << run.joined();
    EXPECT_EQ(seen[0].rfind("#1 out4: /floor 0 -1 -0.36397 0 1 ", 0), 0u) << seen[0];
    if (c.still) {
      EXPECT_EQ(seen[1], "#1 out4: /skel/1/waist 0 -0.0500001 2.5 1");
    }
    EXPECT_EQ(seen[block - 2], "#1 out4: /gravrot 20 1 0 0");
    EXPECT_EQ(seen[block - 1], "#1 out5: elevation -20");
    for (size_t bang = 1; bang < 3; ++bang)
      EXPECT_EQ(std::vector<std::string>(seen.begin() + bang * block, seen.begin() + (bang + 1) * block),
                std::vector<std::string>(seen.begin(), seen.begin() + block))
          << "bang " << bang + 1 << "\n" << run.joined();
  }
}

// Without a body output there is no body frame: the zero plane stands, as
// it always did (floor at the world origin, gravity (0, 0, 1) at angle 0).
TEST(FloorNotFound, WithoutABodyOutputTheZeroPlaneStands) {
  const tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 1 @flooronbang 1 @gravrot 1\n"
      "scene sensor 1 -20\n1 open\nwait 34\n1 bang\n1 getelevation\n1 close\n");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  EXPECT_EQ(watched(run, false), (std::vector<std::string>{"#1 out4: /floor 0 0 0 0 0 0", "#1 out4: /gravrot 0 0 0 1",
                                                    "#1 out5: elevation 0"}))
      << run.joined();
}

}  // namespace
