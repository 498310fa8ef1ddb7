// People have the real handedness: facing the sensor, a person's right hand
// is at +X and on the right of every image as delivered (as in a mirror);
// `flipx 1` puts it on the left of the images and the image joints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "npy_file.h"
#include "tzhost_run.h"

namespace {

std::vector<std::string> line_words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The first number after the address of box 1's message for r_hand or l_hand.
double joint_x(const tztest::HostRun& run, const std::string& address) {
  const std::vector<std::string> lines = run.starting_with("#1 out4: " + address + " ");
  if (lines.empty()) return -1e9;
  return std::atof(line_words(lines.back())[3].c_str());
}

// The mean column of the pixels that differ between two matrices (any
// plane): where the arm moved.
double changed_column(const tztest::Npy& before, const tztest::Npy& after, long& changed) {
  changed = 0;
  double sum = 0;
  for (long y = 0; y < before.height; ++y)
    for (long x = 0; x < before.width; ++x)
      for (long p = 0; p < before.planes; ++p)
        if (before.at(x, y, p) != after.at(x, y, p)) {
          sum += double(x);
          ++changed;
          break;
        }
  return changed ? sum / double(changed) : -1;
}

TEST(Handedness, ARaisedRightArmIsOnTheImagesRightAndOnTheLeftMirrored) {
  for (int flip : {0, 1}) {
    SCOPED_TRACE("flipx " + std::to_string(flip));
    tztest::TempDir dir;
    const std::string d = dir.path() + "/";
    auto save = [&](const char* when) {
      std::string s;
      const char* names[4] = {"depth", "colour", "infrared", "player"};
      for (int outlet = 0; outlet < 4; ++outlet)
        s += "save " + std::to_string(outlet) + " " + d + names[outlet] + when + ".npy\n";
      return s;
    };
    const tztest::HostRun run = tztest::run_tzhost(
        "scene noise 0\nscene person 1 enter 0 2.5\n"
        "new tz.orvane @depthmap 1 @colormap 1 @irmap 1 @playermap 1 @skeleton 1 @skelcolor 1 @skeldepth 1 "
        "@posconfidence 0 @distmeter 0 @flipx " + std::to_string(flip) + "\n"
        "1 open\nwait 100\n1 bang\n" + save("-down") +
        "scene person 1 arm right 150\nwait 100\n1 bang\n" + save("-up") + "1 close\n");
    ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();

    // Camera space does not mirror: the right hand at +X, the left at -X.
    EXPECT_GT(joint_x(run, "/skel/1/r_hand"), 0.3) << run.joined();
    EXPECT_LT(joint_x(run, "/skel/1/l_hand"), -0.1);
    // The image joints do.
    const double r_colour = joint_x(run, "/skelcolor/1/r_hand"), l_colour = joint_x(run, "/skelcolor/1/l_hand");
    const double r_depth = joint_x(run, "/skeldepth/1/r_hand"), l_depth = joint_x(run, "/skeldepth/1/l_hand");
    EXPECT_GT(r_colour, 0);
    EXPECT_GT(r_depth, 0);
    if (flip) {
      EXPECT_LT(r_colour, 960);
      EXPECT_LT(r_depth, 256);
      EXPECT_LT(r_colour, l_colour);
      EXPECT_LT(r_depth, l_depth);
    } else {
      EXPECT_GT(r_colour, 960);
      EXPECT_GT(r_depth, 256);
      EXPECT_GT(r_colour, l_colour);
      EXPECT_GT(r_depth, l_depth);
    }
    // Every image shows the arm's move on the same half.
    for (const char* image : {"depth", "colour", "infrared", "player"}) {
      const tztest::Npy before = tztest::read_npy(d + image + "-down.npy");
      const tztest::Npy after = tztest::read_npy(d + image + "-up.npy");
      ASSERT_GT(before.width, 0) << image;
      ASSERT_EQ(after.width, before.width) << image;
      long changed = 0;
      const double column = changed_column(before, after, changed);
      EXPECT_GT(changed, before.width * before.height / 1000) << image;
      if (flip) EXPECT_LT(column, before.width / 2.0) << image;
      else EXPECT_GT(column, before.width / 2.0) << image;
    }
  }
}

}  // namespace
