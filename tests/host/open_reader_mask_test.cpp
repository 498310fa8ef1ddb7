// The frame kinds `open` asks the multi-source reader for, by attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

struct MaskCase {
  const char* arguments;  // of the box
  int mask;               // Color 1, Infrared 2, LongExposureInfrared 4, Depth 8, BodyIndex 16, Body 32
};

const MaskCase kMaskCases[] = {
    {"@depthmap 1", 8},
    {"@colormap 1", 1},
    {"@colormap 3", 1},
    {"@irmap 1", 2},
    {"@irmap 2", 4},  // average exposure reads the long-exposure frames only
    {"@playermap 1", 16},
    {"gldepth @pointcloud 1", 8},
    {"gldepth", 8},  // the point cloud alone asks for depth
    {"@skeleton 1", 32},
    {"@skelcolor 1", 32},
    {"@skeldepth 1", 32},
    {"@bodyprop 1", 32},
    {"@colormap 1 @align 1", 9},  // alignment needs depth even without a depth output
    {"@skeleton 2 @align 2", 40},
    {"@depthmap 1 @depthonlyplayers 1", 24},
    {"@colormap 1 @align 1 @depthonlyplayers 2", 25},
    {"@irmap 1 @depthonlyplayers 4", 18},
    {"gldepth @colormap 5 @irmap 2 @playermap 1 @skeleton 1", 61},
    {"@colormap 4 @irmap 1 @depthmap 1 @playermap 1 @bodyprop 1", 59},
};

TEST(OpenReaderMask, FrameKindsFollowTheAttributes) {
  std::string script;
  for (size_t i = 0; i < sizeof kMaskCases / sizeof kMaskCases[0]; ++i) {
    const std::string box = std::to_string(i + 1);
    script +=
        std::string("new tz.orvane ") + kMaskCases[i].arguments + "\n" + box + " open\nsensor show\nfree " + box + "\n";
  }
  script += "ledger\n";
  const tztest::HostRun run = tztest::run_tzhost(script);
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  const std::vector<std::string> masks = run.starting_with("sensor: readermask ");
  ASSERT_EQ(masks.size(), sizeof kMaskCases / sizeof kMaskCases[0]) << run.joined();
  for (size_t i = 0; i < masks.size(); ++i) {
    SCOPED_TRACE(kMaskCases[i].arguments);
    const std::string box = std::to_string(i + 1);
    EXPECT_TRUE(run.has_line("#" + box + " out5: open 1") || run.has_line("#" + box + " out6: open 1")) << run.joined();
    EXPECT_EQ(masks[i], "sensor: readermask " + std::to_string(kMaskCases[i].mask));
  }
  EXPECT_TRUE(run.starting_with("error").empty()) << run.joined();
  EXPECT_TRUE(run.has_line("ledger: 0 outstanding")) << run.joined();
}

}  // namespace
