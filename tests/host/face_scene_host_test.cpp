// Faces as a patch sees them in tzhost: a person walks in and is captured,
// the capture status is reported until complete and then once, the model's
// matrices are named, and `save face` writes the model as a PLY file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tzhost_run.h"

namespace {

TEST(FaceSceneHost, CaptureThenTheModelAsAPlyFile) {
  tztest::TempDir dir;
  const std::string ply = dir.path() + "/face.ply";
  const std::string soup = dir.path() + "/soup.ply";
  const tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @faces 1 @facesuau 2 @face3dmodel 8 @skeletonformat 1\n"
      "new tz.orvane @faces 1 @face3dmodel 7\n"
      "1 open\n2 open\n"
      "scene person 1 enter 0 2\n"
      "wait 300\n1 bang\n"
      "wait 1500\n1 bang\n1 bang\n"
      "save face 1 " + ply + "\n"
      "2 bang\n"
      "save face 1 " + soup + "\n"
      "scene person 1 leave\nwait 300\n1 bang\n"
      "1 close\n2 close\nface ledger\nface runtime\n");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  const std::vector<std::string> status = run.starting_with("#1 out4: face 1 modelstatus");
  ASSERT_GE(status.size(), 2u) << run.joined();
  EXPECT_NE(status.front(), "#1 out4: face 1 modelstatus 0 0") << "capturing at first";
  EXPECT_EQ(status.back(), "#1 out4: face 1 modelstatus 0 0");
  // Two bangs come after the capture completes, yet only one "0 0" line may appear.
  EXPECT_EQ(run.starting_with("#1 out4: face 1 modelstatus 0 0").size(), 1u) << "complete is reported once";
  EXPECT_EQ(run.starting_with("#1 out4: face 1 indices jit_matrix").size(), 1u) << "indices once";
  EXPECT_EQ(run.starting_with("#1 out4: face 1 vertices jit_matrix").size(), 2u);
  EXPECT_EQ(run.starting_with("#2 out4: /face/1/triangles jit_matrix").size(), 1u);
  EXPECT_TRUE(run.has_line("save: face 1 " + ply + " vertices 1332 triangles 2520")) << run.joined();
  // 7560 is 3 × 2520, so this file keeps three vertices for each triangle, against the 1332
  // vertices of the first file.
  EXPECT_TRUE(run.has_line("save: face 1 " + soup + " vertices 7560 triangles 2520")) << run.joined();
  EXPECT_TRUE(run.has_line("face ledger: 0 outstanding"));
  // Both boxes share one load of the runtime, which is unloaded once after the last close.
  EXPECT_TRUE(run.has_line("face runtime: loaded 0 name - loads 1 unloads 1"));

  std::ifstream file(ply);
  std::string line, header;
  // Only the first ten lines are read, so both element counts must sit within the header's opening
  // lines and match the save line's counts.
  for (int k = 0; k < 10 && std::getline(file, line); ++k) header += line + "\n";
  EXPECT_NE(header.find("element vertex 1332\n"), std::string::npos) << header;
  EXPECT_NE(header.find("element face 2520\n"), std::string::npos) << header;
}

}  // namespace
