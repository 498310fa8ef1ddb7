// `bang` over the simulated sensor's frames, as a patch sees it: the order
// of what goes out in both message forms, `unique`, the results of the
// frame step and what each one posts, and every frame released once
// whichever step failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

const char* const kFramesBox =
    "new tz.orvane gldepth @depthmap 1 @irmap 1 @playermap 1 @flooronbang 1 @imageuntwist 1 @gravrot 1 "
    "@skeleton 1\n";

// The lines of the messages bang sends itself and of the matrices.
std::vector<std::string> own_traffic(const tztest::HostRun& run) {
  std::vector<std::string> lines;
  for (const std::string& line : run.starting_with("#1 out")) {
    const std::string what = line.substr(line.find(": ") + 2);
    const std::string selector = what.substr(0, what.find(' '));
    for (const char* own : {"/floor", "floor", "/imageuntwist", "imageuntwist", "/gravrot", "gravrot"})
      if (selector == own) lines.push_back(line.substr(0, line.find(':')) + " " + selector);
    if (selector == "jit_matrix") lines.push_back(line.substr(0, line.find(':')) + " jit_matrix");
  }
  return lines;
}

TEST(BangFrames, SendsInOrderInBothForms) {
  for (int form : {0, 1}) {
    SCOPED_TRACE(form);
    tztest::HostRun run = tztest::run_tzhost(std::string("scene person 1 enter 0 2.5\n") + kFramesBox +
                                             "1 skeletonformat " + std::to_string(form) +
                                             "\n1 open\nwait 40\n1 bang\n");
    ASSERT_EQ(run.exit_code, 0) << run.joined();
    const std::string slash = form == 0 ? "/" : "";
    EXPECT_EQ(own_traffic(run),
              (std::vector<std::string>{"#1 out5 " + slash + "floor", "#1 out5 " + slash + "imageuntwist",
                                        "#1 out5 " + slash + "gravrot", "#1 out4 jit_matrix", "#1 out3 jit_matrix",
                                        "#1 out2 jit_matrix", "#1 out0 jit_matrix"}))
        << run.joined();
    EXPECT_TRUE(run.starting_with("error").empty()) << run.joined();
  }
}

// The sensor 0.8 m above a level floor: the floor 0.8 m below it, gravity
// straight down, nothing to untwist.
TEST(BangFrames, FloorAndGravityOfALevelSensor) {
  tztest::HostRun run =
      tztest::run_tzhost(std::string("scene person 1 enter 0 2.5\n") + kFramesBox + "1 open\nwait 40\n1 bang\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: /floor 0 -0.8 0 0 1 0")) << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: /imageuntwist 0") || run.has_line("#1 out5: /imageuntwist -0")) << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: /gravrot 0 0 0 1")) << run.joined();
}

// Two bangs in one frame period: the second finds no new frame. With
// `unique` it sends nothing of the frame; without, the same again.
TEST(BangFrames, SecondBangInOneFramePeriod) {
  for (int unique : {0, 1}) {
    SCOPED_TRACE(unique);
    tztest::HostRun run = tztest::run_tzhost(std::string(kFramesBox) + "1 unique " + std::to_string(unique) +
                                             "\n1 verbose 1\n1 open\nwait 40\n1 bang\nhost\n1 bang\n");
    ASSERT_EQ(run.exit_code, 0) << run.joined();
    std::vector<std::string> after;
    bool second = false;
    for (const std::string& line : run.lines) {
      if (line.rfind("host:", 0) == 0) second = true;
      else if (second) after.push_back(line);
    }
    ASSERT_FALSE(after.empty()) << run.joined();
    EXPECT_EQ(after[0], "error: tz.orvane: data unavailable") << run.joined();
    size_t frameLines = 0;
    for (const std::string& line : after) frameLines += line.rfind("#1 out", 0) == 0 && line.find("close") == std::string::npos;
    EXPECT_EQ(frameLines, unique ? 0u : 7u) << run.joined();
  }
}

// A sensor pulled out while open: the next bang posts "hardware
// unavailable", closes the box and gives back everything it held.
TEST(BangFrames, LostSensorCloses) {
  tztest::HostRun run = tztest::run_tzhost(std::string(kFramesBox) +
                                           "1 open\nwait 40\n1 bang\nsensor unplug\nwait 40\n1 bang\nledger\n"
                                           "1 bang\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_EQ(run.starting_with("error"), (std::vector<std::string>{"error: tz.orvane: hardware unavailable"}))
      << run.joined();
  const std::vector<std::string> dumpout = run.starting_with("#1 out6");
  EXPECT_EQ(dumpout, (std::vector<std::string>{"#1 out6: open 1", "#1 out6: close 1", "#1 out6: close 1"}))
      << run.joined();
  EXPECT_TRUE(run.has_line("ledger: 0 outstanding")) << run.joined();
}

// A sensor already unavailable at open is never closed by bang.
TEST(BangFrames, SensorUnavailableAtOpenIsNotClosed) {
  tztest::HostRun run = tztest::run_tzhost(std::string(kFramesBox) + "sensor unplug\n1 open\nwait 40\n1 bang\n1 bang\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_TRUE(run.starting_with("error: tz.orvane: hardware").empty()) << run.joined();
  EXPECT_EQ(run.starting_with("#1 out6"), (std::vector<std::string>{"#1 out6: open 1", "#1 out6: close 1"}))
      << run.joined();
}

// An open box whose next bang meets a mapping change it cannot reload.
const char kFailedMappingReload[] =
    "1 open\nwait 40\nsensor mappingchanged\n"
    "fault ICoordinateMapper::GetDepthFrameToCameraSpaceTable 0x80004005\n"
    "1 bang\n";

// A mapping change that cannot be reloaded is an internal error: posted
// as a signed number, and the box closes.
TEST(BangFrames, FailedMappingReloadCloses) {
  tztest::HostRun run = tztest::run_tzhost(std::string(kFramesBox) + kFailedMappingReload + "ledger\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_EQ(run.starting_with("error"),
            (std::vector<std::string>{"error: tz.orvane: Internal error coord map reload failed hr=0x80004005",
                                      "error: tz.orvane: Internal error matrix_calc returned err=1229870665"}))
      << run.joined();
  EXPECT_TRUE(run.has_line("#1 out6: close 1")) << run.joined();
  EXPECT_TRUE(run.has_line("ledger: 0 outstanding")) << run.joined();
  EXPECT_TRUE(own_traffic(run).empty()) << run.joined();
}

// With `verbose` every non-zero result is posted before anything else.
TEST(BangFrames, VerbosePostsTheResultFirst) {
  tztest::HostRun run = tztest::run_tzhost(std::string(kFramesBox) + "1 verbose 1\n" + kFailedMappingReload);
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_EQ(run.starting_with("error"),
            (std::vector<std::string>{"error: tz.orvane: Internal error coord map reload failed hr=0x80004005",
                                      "error: tz.orvane: invalid input",
                                      "error: tz.orvane: Internal error matrix_calc returned err=1229870665"}))
      << run.joined();
}

// Each failure point of the frame step: the bang reports "data unavailable"
// (verbose), sends nothing with `unique`, and the runtime's ledger is the
// same before and after, with no reference given back twice. A frame kind
// without a reference this time is simply not taken.
TEST(BangFrames, EveryFailurePointReleasesWhatItTook) {
  struct Case {
    const char* setup;  // an attribute message for the box, before open
    const char* fault;
    bool fails;
  };
  const Case cases[] = {
      {"", "IMultiSourceFrameReader::AcquireLatestFrame 0x80004005 1", true},
      {"", "IMultiSourceFrameReader::AcquireLatestFrame null 1", true},
      {"", "IMultiSourceFrame::get_DepthFrameReference 0x80004005 1", true},
      {"", "IMultiSourceFrame::get_DepthFrameReference null 1", false},
      {"", "IDepthFrameReference::AcquireFrame 0x80004005 1", true},
      {"", "IDepthFrameReference::AcquireFrame null 1", true},
      {"", "IDepthFrame::AccessUnderlyingBuffer 0x80004005 1", true},
      {"", "IDepthFrame::AccessUnderlyingBuffer null 1", true},
      {" colormap 1\n", "IMultiSourceFrame::get_ColorFrameReference 0x80004005 1", true},
      {" colormap 1\n", "IColorFrameReference::AcquireFrame 0x80004005 1", true},
      {" colormap 1\n", "IColorFrame::AccessRawUnderlyingBuffer 0x80004005 1", true},
      {" colormap 1\n", "IColorFrame::AccessRawUnderlyingBuffer null 1", true},
      {"", "IMultiSourceFrame::get_InfraredFrameReference 0x80004005 1", true},
      {"", "IInfraredFrameReference::AcquireFrame 0x80004005 1", true},
      {"", "IInfraredFrame::AccessUnderlyingBuffer 0x80004005 1", true},
      {" irmap 2\n", "IMultiSourceFrame::get_LongExposureInfraredFrameReference 0x80004005 1", true},
      {" irmap 2\n", "ILongExposureInfraredFrameReference::AcquireFrame 0x80004005 1", true},
      {" irmap 2\n", "ILongExposureInfraredFrame::AccessUnderlyingBuffer 0x80004005 1", true},
      {"", "IMultiSourceFrame::get_BodyIndexFrameReference 0x80004005 1", true},
      {"", "IBodyIndexFrameReference::AcquireFrame 0x80004005 1", true},
      {"", "IBodyIndexFrame::AccessUnderlyingBuffer 0x80004005 1", true},
      {"", "IMultiSourceFrame::get_BodyFrameReference 0x80004005 1", true},
      {"", "IMultiSourceFrame::get_BodyFrameReference null 1", false},
      {"", "IBodyFrameReference::AcquireFrame 0x80004005 1", true},
      {"", "IBodyFrame::get_FloorClipPlane 0x80004005 1", true},
      {"", "IBodyFrame::GetAndRefreshBodyData 0x80004005 1", true},
      // The joint pass: the last call made decides (slot 0's).
      {"", "IBody::get_IsTracked 0x80004005 1 slot 0", true},
      {"", "IBody::get_IsTracked 0x80004005 1 slot 3", false},
      {"", "IBody::GetJoints 0x80004005 1 slot 0", true},
      {" align 1\n", "ICoordinateMapper::MapDepthFrameToColorSpace 0x80004005 1", true},
      {" align 2\n", "ICoordinateMapper::MapColorFrameToDepthSpace 0x80004005 1", true},
  };
  std::string script = "scene person 1 slot 0\nscene person 1 enter 0 2.5\n";
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& k = cases[i];
    const std::string box = std::to_string(i + 1);
    script += kFramesBox;
    if (*k.setup) script += box + k.setup;
    script += box + " unique 1\n" + box + " verbose 1\n" + box + " open\nwait 40\n" + box + " bang\nledger\n";
    script += std::string("fault ") + k.fault + "\nwait 40\n" + box + " bang\nledger\nfault off\nwait 40\n" + box +
              " bang\nledger\n" + box + " close\nfree " + box + "\n";
  }
  tztest::HostRun run = tztest::run_tzhost(script);
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_TRUE(run.starting_with("ledger: problem").empty()) << run.joined();
  // Per case three ledger lines, each closing one bang's output.
  std::vector<std::vector<std::string>> bangs(1);
  std::vector<std::string> ledgers;
  for (const std::string& line : run.lines) {
    if (line.rfind("ledger:", 0) == 0) {
      ledgers.push_back(line);
      bangs.emplace_back();
    } else if (line.rfind("error", 0) == 0 || line.find(" jit_matrix ") != std::string::npos) {
      bangs.back().push_back(line);
    }
  }
  const size_t count = sizeof cases / sizeof cases[0];
  ASSERT_EQ(ledgers.size(), 3 * count) << run.joined();
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].fault);
    EXPECT_EQ(ledgers[3 * i + 1], ledgers[3 * i]);
    EXPECT_EQ(ledgers[3 * i + 2], ledgers[3 * i]);
    const std::vector<std::string>& faulted = bangs[3 * i + 1];
    if (cases[i].fails) {
      EXPECT_EQ(faulted, (std::vector<std::string>{"error: tz.orvane: data unavailable"}));
    } else {
      ASSERT_FALSE(faulted.empty());
      EXPECT_EQ(faulted[0].find("error"), std::string::npos) << faulted[0];
    }
    // The step after the fault works again.
    ASSERT_FALSE(bangs[3 * i + 2].empty());
    EXPECT_EQ(bangs[3 * i + 2][0].find("error"), std::string::npos) << bangs[3 * i + 2][0];
  }
}

// Align without a depth frame (the reader was opened without depth): the
// step fails as a mapping would, without asking the mapper.
TEST(BangFrames, AlignWithoutDepthFrameNeverMaps) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 0 @irmap 1 @verbose 1 @unique 1\n1 open\nwait 40\n1 bang\n1 align 1\nwait 40\n"
      "1 bang\nsensor calls ICoordinateMapper::MapDepthFrameToColorSpace\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_EQ(run.starting_with("error"), (std::vector<std::string>{"error: tz.orvane: data unavailable"}))
      << run.joined();
  EXPECT_TRUE(run.has_line("sensor: calls ICoordinateMapper::MapDepthFrameToColorSpace 0")) << run.joined();
}

}  // namespace
