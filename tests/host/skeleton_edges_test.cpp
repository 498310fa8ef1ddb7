// Bodies at the edges of the depth image as a patch sees them: every joint
// sent has a depth pixel inside the image, a joint above it is not tracked
// (so a confidence filter drops it) and sets the top edge in "/user", and
// the feet in the image's last rows are tracked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

std::vector<double> numbers_after(const std::string& line, const std::string& prefix) {
  std::vector<double> v;
  std::istringstream in(line.substr(prefix.size()));
  for (std::string w; in >> w;) v.push_back(std::atof(w.c_str()));
  return v;
}

TEST(SkeletonEdges, TrackedJointsHaveDepthPixelsInsideTheImage) {
  struct Case {
    double height, x, z;
    std::vector<std::string> sent, dropped;  // joints
    int edges;                               // the "/user" message's edge bits
  } cases[] = {
      {2.0, 0, 1.85, {"neck", "l_foot", "r_foot"}, {"head"}, 4},
      {1.75, 0, 1.45, {"neck", "l_foot", "r_foot"}, {"head"}, 4},
      {1.75, 0, 2.5, {"head", "neck", "l_foot", "r_foot"}, {}, 0},
  };
  std::ostringstream script;
  script << "scene noise 0\nnew tz.orvane @skeleton 1 @skeldepth 1 @posconfidence 0.5 @smoothing 0 0 0 0 0\n1 open\n";
  for (const Case& c : cases)
    script << "scene person 1 height " << c.height << "\nscene person 1 enter " << c.x << " " << c.z
           << "\nwait 300\n1 bang\nhost\n";
  script << "1 close\n";
  const tztest::HostRun run = tztest::run_tzhost(script.str());
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  // The messages of each bang, up to the `host` line after it.
  std::vector<std::vector<std::string>> bangs(1);
  for (const std::string& line : run.lines) {
    if (line.rfind("host: ", 0) == 0) bangs.emplace_back();
    else if (line.rfind("#1 out4: /", 0) == 0) bangs.back().push_back(line);
  }
  ASSERT_EQ(bangs.size(), std::size(cases) + 1) << run.joined();
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE("height " + std::to_string(c.height) + " at z " + std::to_string(c.z));
    size_t joints = 0;
    auto has = [&](const std::string& joint) {
      for (const std::string& line : bangs[k])
        if (line.rfind("#1 out4: /skeldepth/1/" + joint + " ", 0) == 0) return true;
      return false;
    };
    for (const std::string& line : bangs[k]) {
      const std::string prefix = "#1 out4: /skeldepth/1/";
      if (line.rfind(prefix, 0) != 0) continue;
      ++joints;
      const std::vector<double> v = numbers_after(line, line.substr(0, line.find(' ', prefix.size()) + 1));
      ASSERT_EQ(v.size(), 4u) << line;
      EXPECT_GT(v[0] + v[1], 0) << line;  // not the unmapped (0, 0)
      EXPECT_LE(v[0], 511) << line;
      EXPECT_LE(v[1], 423) << line;
      EXPECT_GT(v[2], 0) << line;
    }
    EXPECT_GT(joints, 15u);
    for (const std::string& joint : c.sent) EXPECT_TRUE(has(joint)) << joint;
    for (const std::string& joint : c.dropped) EXPECT_FALSE(has(joint)) << joint;
    std::vector<double> user;
    for (const std::string& line : bangs[k])
      if (line.rfind("#1 out4: /user/1 ", 0) == 0) user = numbers_after(line, "#1 out4: /user/1 ");
    ASSERT_EQ(user.size(), 4u);
    EXPECT_EQ(int(user[3]), c.edges);
  }
}

}  // namespace
