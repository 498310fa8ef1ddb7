// A tz.orvane box as a patch sees it: its outlets and their assist texts,
// the creation arguments, the version and sensor-id answers, and the
// "close" answer on free.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// Gathers, in printed order, the text after the first ": " of each "#N assist outlet " line of box
// N, so the result compares left to right against an expected outlet list.
std::vector<std::string> outlet_assists(const tztest::HostRun& run, int box) {
  std::vector<std::string> texts;
  const std::string prefix = "#" + std::to_string(box) + " assist outlet ";
  for (const std::string& line : run.starting_with(prefix)) texts.push_back(line.substr(line.find(": ") + 2));
  return texts;
}

// Boxes 1 and 3 give gldepth before any attribute, box 2 has no arguments and box 4 gives it after
// @verbose, so only boxes 1 and 3 gain a pointcloud outlet and move dumpout from out5 to out6.
TEST(MaxBox, OutletsFollowTheGldepthArgument) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane gldepth\n"
      "new tz.orvane\n"
      "new tz.orvane foo gldepth @verbose 1\n"
      "new tz.orvane @verbose 1 gldepth\n"
      "assist 1\nassist 2\nassist 3\nassist 4\n"
      "1 getpointcloud\n2 getpointcloud\n3 getpointcloud\n3 getverbose\n4 getpointcloud\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();

  // With gldepth the pointcloud outlet sits fifth, after the four maps, making seven outlets with
  // dumpout at index 6; without it there are six and dumpout is index 5.
  const std::vector<std::string> withCloud = {
      "(matrix) depthmap",
      "(matrix) colormap",
      "(matrix) irmap",
      "(matrix) playermap",
      "(matrix) OpenGL matrix of depthmap; a pointcloud",
      "(message) OSC/route skeletons, sound info, faces, floor, etc.",
      "(message) dumpout",
  };
  const std::vector<std::string> withoutCloud = {
      "(matrix) depthmap",
      "(matrix) colormap",
      "(matrix) irmap",
      "(matrix) playermap",
      "(message) OSC/route skeletons, sound info, faces, floor, etc.",
      "(message) dumpout",
  };
  EXPECT_EQ(outlet_assists(run, 1), withCloud);
  EXPECT_EQ(outlet_assists(run, 2), withoutCloud);
  EXPECT_EQ(outlet_assists(run, 3), withCloud);
  // gldepth only counts before the first attribute argument.
  EXPECT_EQ(outlet_assists(run, 4), withoutCloud);
  // The single inlet is the same on every box, gldepth or not.
  for (int box = 1; box <= 4; ++box)
    EXPECT_TRUE(run.has_line("#" + std::to_string(box) + " assist inlet 0: (message) read, open, etc."))
        << run.joined();

  // Dumpout is the rightmost outlet.
  EXPECT_TRUE(run.has_line("#1 out6: pointcloud 2")) << run.joined();
  // getpointcloud answers 2 on a gldepth box and 0 on the others, each on that box's own dumpout
  // index.
  EXPECT_TRUE(run.has_line("#2 out5: pointcloud 0")) << run.joined();
  EXPECT_TRUE(run.has_line("#3 out6: pointcloud 2")) << run.joined();
  // Box 3 also took @verbose 1 despite the stray foo ahead of gldepth.
  EXPECT_TRUE(run.has_line("#3 out6: verbose 1")) << run.joined();
  EXPECT_TRUE(run.has_line("#4 out5: pointcloud 0")) << run.joined();
  // Neither the stray argument nor the late gldepth posts an error.
  EXPECT_TRUE(run.starting_with("error").empty()) << run.joined();
}

TEST(MaxBox, VersionAndSensorIds) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane\n"
      "1 getversion\n"
      "1 getusbidlist\n"
      "sensor unplug\n"
      "1 getusbidlist\n"
      "1 version 9 9 9 9\n"
      "1 getversion\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  const std::vector<std::string> versions = run.starting_with("#1 out5: version ");
  ASSERT_EQ(versions.size(), 2u) << run.joined();
  // Only the first three version fields are fixed; the last is any run of digits.
  EXPECT_TRUE(std::regex_match(versions[0], std::regex("#1 out5: version 1 2 20210521 [0-9]+"))) << versions[0];
  // The version 9 9 9 9 message before the second query leaves the answer unchanged.
  EXPECT_EQ(versions[1], versions[0]) << "version is read-only";
  // The id list does not depend on an attached sensor.
  EXPECT_EQ(run.starting_with("#1 out5: usbidlist").size(), 2u) << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: usbidlist defaultkinectid")) << run.joined();
}

TEST(MaxBox, CloseAnswersAndFreeClosesFirst) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane gldepth\n"
      "new tz.orvane\n"
      "1 close\n"
      "free 2\n"
      "free 1\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  // The explicit close answers on box 1; each free then answers close again on the freed box's
  // dumpout, box 1 a second time although it was already closed.
  const std::vector<std::string> expected = {"#1 out6: close 1", "#2 out5: close 1", "#1 out6: close 1"};
  EXPECT_EQ(run.starting_with("#"), expected) << run.joined();
}

// `outputmatrix` needs no open sensor: it sends each chosen output's matrix
// name, right to left, the point cloud only on a gldepth box.
TEST(MaxBox, OutputmatrixSendsChosenMatricesRightToLeft) {
  // Box 1 chose depthmap and irmap and has the pointcloud, giving out4, out2, out0; box 2 chose
  // playermap, colormap and depthmap, giving out3, out1, out0; box 3 chose nothing and sends none.
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane gldepth @depthmap 1 @irmap 1\n"
      "new tz.orvane @depthmap 1 @playermap 1 @colormap 1\n"
      "new tz.orvane @depthmap 0\n"
      "1 outputmatrix\n"
      "2 outputmatrix\n"
      "3 outputmatrix\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  std::vector<std::string> outlets;
  for (const std::string& line : run.starting_with("#")) {
    // Close answers from the final free also start with "#" and are skipped here.
    if (line.find("jit_matrix") == std::string::npos) continue;
    // Keeps only the "#N outK" part before the first colon.
    outlets.push_back(line.substr(0, line.find(':')));
  }
  EXPECT_EQ(outlets, (std::vector<std::string>{"#1 out4", "#1 out2", "#1 out0", "#2 out3", "#2 out1", "#2 out0"}))
      << run.joined();
}

TEST(MaxBox, BangOnAClosedBoxWarnsOnlyWhenVerbose) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 1\n"
      "1 bang\n"
      "1 verbose 1\n"
      "1 bang\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  // Only the second bang, sent after verbose 1, posts the warning; the first is silent.
  EXPECT_EQ(run.starting_with("warning"),
            (std::vector<std::string>{"warning: tz.orvane: Kinect has not been successfully opened and initialized"}));
  // A bang on a closed box sends nothing; the one line is the close answer when the box is freed
  // at the end.
  EXPECT_EQ(run.starting_with("#"), (std::vector<std::string>{"#1 out5: close 1"}));
}

}  // namespace
