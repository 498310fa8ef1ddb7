// What the WAV writer does when the disk is full: the write error is
// reported, not lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tzhost_run.h"

namespace {

// A write that fails after the file was opened is reported, not lost.
TEST(TzhostSaves, SaveAudioReportsAFullDisk) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const tztest::HostRun run =
      tztest::run_tzhost("new tz.orvane @soundinfooutput 1\n1 open\nwait 256\nsave audio /dev/full 1\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

}  // namespace
