// The sensor pulled out while boxes use it. A box with a frame path notices
// on its next `bang` and closes cleanly; it opens again once the sensor is
// back. A box open only for its workers (faces, sound) has no frame step,
// cannot notice, and stays open until closed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// What box `n` answers on its status outlet in the two scripts below: open,
// closed at the unplug, open again once the sensor is back, then closed.
std::vector<std::string> closed_at_unplug_and_reopened(int n) {
  const std::string at = "#" + std::to_string(n) + " out5: ";
  return {at + "open 1", at + "close 1", at + "open 1", at + "close 1", at + "close 1"};
}

// The ledger empty both times it is asked, and no host thread left.
void expect_clean(const tztest::HostRun& run) {
  EXPECT_EQ(run.starting_with("ledger: "), (std::vector<std::string>{"ledger: 0 outstanding", "ledger: 0 outstanding"}));
  EXPECT_TRUE(run.has_line("host: threads 0")) << run.joined();
}

TEST(SensorUnplug, OneBoxClosesOnItsNextBangAndOpensAgain) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 1 @colormap 1 @skeleton 1\n"
      "1 open\n"
      "1 bang\n"
      "sensor unplug\n"
      "1 bang\n"
      "ledger\n"
      "host threads\n"
      "1 bang\n"
      "sensor plug\n"
      "1 open\n"
      "1 bang\n"
      "1 close\n"
      "ledger\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_EQ(run.starting_with("#1 out5: "), closed_at_unplug_and_reopened(1)) << run.joined();
  expect_clean(run);
}

TEST(SensorUnplug, TwoBoxesSharingTheSensorBothCloseAndBothOpenAgain) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 1\n"
      "new tz.orvane @irmap 1 @playermap 1\n"
      "1 open\n"
      "2 open\n"
      "1 bang\n"
      "2 bang\n"
      "sensor unplug\n"
      "1 bang\n"
      "2 bang\n"
      "ledger\n"
      "host threads\n"
      "sensor plug\n"
      "2 open\n"
      "1 open\n"
      "1 bang\n"
      "2 bang\n"
      "1 close\n"
      "2 close\n"
      "ledger\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_EQ(run.starting_with("#1 out5: "), closed_at_unplug_and_reopened(1)) << run.joined();
  EXPECT_EQ(run.starting_with("#2 out5: "), closed_at_unplug_and_reopened(2)) << run.joined();
  expect_clean(run);
}

// Open for its workers only (faces, sound, speech): no frame reader, so
// nothing notices the sensor going; the workers idle, and a later close is
// clean.
TEST(SensorUnplug, BoxWithoutFramePathStaysOpenWithIdleWorkers) {
  // Speech with a scripted recogniser and a one-rule grammar.
  tztest::TempDir dir;
  std::ofstream(dir.path() + "/colours.grxml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"c\" xmlns=\"http://www.w3.org/2001/06/grammar\">"
         "<rule id=\"c\" scope=\"public\"><one-of><item>red</item><item>blue</item></one-of></rule></grammar>\n";
  const std::string prelude = "searchpath Z:" + dir.path() +
                              "\nspeech recognizers none\nspeech recognizer en-US 0x409 kinect scripted\n";
  struct Case {
    const char* attributes;
  };
  for (const Case& c : {Case{"@faces 1"}, Case{"@soundinfooutput 2"}, Case{"@speech 1 @grammarfile colours.grxml"},
                        Case{"@faces 1 @soundinfooutput 1 @speech 2 @grammarfile colours.grxml"}}) {
    SCOPED_TRACE(c.attributes);
    tztest::HostRun run = tztest::run_tzhost(prelude + "new tz.orvane " + c.attributes +
                                             "\n"
                                             "1 open\n"
                                             "1 bang\n"
                                             "sensor unplug\n"
                                             "1 bang\n"
                                             "1 bang\n"
                                             "host threads\n"
                                             "1 close\n"
                                             "host threads\n"
                                             "ledger\n"
                                             "face ledger\n");
    ASSERT_EQ(run.exit_code, 0) << run.joined();
    EXPECT_EQ(run.starting_with("#1 out5: "),
              (std::vector<std::string>{"#1 out5: open 1", "#1 out5: close 1", "#1 out5: close 1"}))
        << run.joined();
    const std::vector<std::string> threads = run.starting_with("host: threads ");
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], "host: threads 0") << "the workers run on while unplugged";
    EXPECT_EQ(threads[1], "host: threads 0");
    EXPECT_TRUE(run.has_line("ledger: 0 outstanding")) << run.joined();
    EXPECT_TRUE(run.has_line("face ledger: 0 outstanding")) << run.joined();
    EXPECT_TRUE(run.starting_with("error").empty()) << run.joined();
  }
}

}  // namespace
