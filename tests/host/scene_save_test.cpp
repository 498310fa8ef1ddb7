// The scene and machine time from a script, and what `save` and `sensor
// save` write: pictures a person can look at, point clouds, exact values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty vector, which the
// size checks below then catch.
std::vector<unsigned char> read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SceneScript, PeopleAreTrackedOnMachineTimeAndBadVerbsStopTheScript) {
  tztest::HostRun run = tztest::run_tzhost(
      "scene person 1 enter 0 2\n"
      "wait 100\n"
      "scene show\n"
      "scene person 1 path 1000 1 3\n"
      "wait 500\n"
      "scene show\n"
      "scene person 1 enter 0 9\n"
      "wait 40\n"
      "scene show\n");
  // Positions are given as x and z, so after a 100 ms wait the first show reports the person where
  // they entered, at 0 2.
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_TRUE(run.has_line("scene: time 100 sensor 0.8 0 wall 3.5")) << run.joined();
  EXPECT_TRUE(run.has_line("scene: person 1 at 0 2 tracked 1 slot 0 id 72057594037927937")) << run.joined();
  // The path from 0 2 toward 1 3 takes 1000 ms, so after 500 ms of machine time the person is
  // halfway, at 0.5 2.5.
  EXPECT_TRUE(run.has_line("scene: person 1 at 0.5 2.5 tracked 1 slot 0 id 72057594037927937")) << run.joined();
  // After entering again at 0 9, the same person is reported as not tracked, with slot -1 and id
  // 0.
  EXPECT_TRUE(run.has_line("scene: person 1 at 0 9 tracked 0 slot -1 id 0")) << run.joined();
  // Each bad line runs alone in its own tzhost and must end it with exit code 1 and a usage
  // message.
  for (const char* bad : {"scene person 3 leave\n", "scene person 1 hand middle open\n", "scene sensor 9 0\n",
                          "wait -1\n", "scene person 1 joint nose tracked\n"}) {
    tztest::HostRun r = tztest::run_tzhost(bad);
    EXPECT_EQ(r.exit_code, 1) << bad;
    EXPECT_NE(r.err.find("usage"), std::string::npos) << bad << r.err;
  }
}

TEST(SceneScript, SaveWritesPicturesCloudsAndExactValues) {
  tztest::TempDir dir;
  const std::string d = dir.path() + "/";
  tztest::HostRun run = tztest::run_tzhost(
      "scene person 1 enter 0 2.2\n"
      "new tz.orvane @depthmap 1 @colormap 1\n"
      "1 open\n"
      "wait 40\n"
      "1 bang\n"
      "save 0 " + d + "depth.png\n"
      "save 0 " + d + "depth.npy\n"
      "save 1 " + d + "color.png\n"
      "sensor save color " + d + "color.npy\n"
      "sensor save depth " + d + "raw.npy\n"
      "save 9 " + d + "nothing.png\n");
  // Exit code 1 comes from the last line, a save of outlet 9, which sent nothing; the files saved
  // before it are still checked.
  ASSERT_EQ(run.exit_code, 1) << run.joined();
  EXPECT_NE(run.err.find("no matrix was sent on outlet 9"), std::string::npos) << run.err;
  // The standard eight-byte PNG signature.
  const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const char* name : {"depth.png", "color.png"}) {
    std::vector<unsigned char> bytes = read_file_bytes(d + name);
    ASSERT_GT(bytes.size(), 8u) << name;
    EXPECT_EQ(std::memcmp(bytes.data(), png, 8), 0) << name;
  }
  std::vector<unsigned char> npy = read_file_bytes(d + "depth.npy");
  ASSERT_GT(npy.size(), 128u);
  // The NPY header length is the little-endian 16-bit value in bytes 8 and 9, and the header text
  // starts at byte 10; bytes 0x76 and 0x00, for example, give 118.
  std::string header(npy.begin() + 10, npy.begin() + 10 + (npy[8] | npy[9] << 8));
  EXPECT_NE(header.find("'shape': (424, 512, 1)"), std::string::npos) << header;
  // The file holds exactly the header and 424 * 512 four-byte values, 868352 bytes, with nothing
  // after them.
  EXPECT_EQ(npy.size(), 10 + header.size() + 424 * 512 * 4);
  std::vector<unsigned char> color = read_file_bytes(d + "color.npy");
  // Only lower bounds are checked here: at least two bytes per pixel of the 1920 by 1080 colour
  // image, and below of the 512 by 424 depth image.
  EXPECT_GE(color.size(), 1920u * 1080u * 2u);
  std::vector<unsigned char> raw = read_file_bytes(d + "raw.npy");
  EXPECT_GE(raw.size(), 512u * 424u * 2u);
}

}  // namespace
