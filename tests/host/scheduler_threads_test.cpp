// `every`: messages from the host's scheduler thread on machine time, while
// the script goes on on the main thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

size_t frame_line_count(const tztest::HostRun& run, const std::string& prefix) { return run.starting_with(prefix).size(); }

TEST(SchedulerThreads, BangsOnMachineTimeUntilStopped) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 1\n"
      "1 open\n"
      "every 33 1 bang\n"
      "wait 100\n"
      "host\n"
      "every off\n"
      "wait 100\n"
      "host\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined() << run.err;
  // Due at 33, 66 and 99 ms; nothing once stopped.
  EXPECT_EQ(frame_line_count(run, "#1 out0: jit_matrix"), 3u) << run.joined();
}

// The main thread opens, closes, sets and asks for coordinates between the
// scheduler's bangs; `free` stops the deliveries to the box first.
TEST(SchedulerThreads, MainThreadWorkBetweenBangsAndFreeStopsThem) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @depthmap 1 @colormap 1 @skeleton 1\n"
      "new tz.orvane @irmap 1\n"
      "1 open\n"
      "2 open\n"
      "every 33 1 bang\n"
      "every 33 2 bang\n"
      "wait 70\n"
      "1 align 1\n"
      "1 depthtoskel 256 212 1500\n"
      "2 close\n"
      "wait 70\n"
      "2 open\n"
      "1 smoothing 0.5 0.5 0.5 0.05 0.04\n"
      "wait 70\n"
      "free 1\n"
      "wait 70\n"
      "ledger\n"
      "host threads\n"
      "every off\n"
      "free 2\n"
      "ledger\n"
      "host threads\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined() << run.err;
  EXPECT_EQ(frame_line_count(run, "#1 out0: jit_matrix"), 6u) << run.joined();
  EXPECT_GT(frame_line_count(run, "#2 out2: jit_matrix"), 0u) << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: close 1")) << run.joined();
  EXPECT_EQ(run.starting_with("ledger: ").back(), "ledger: 0 outstanding");
  EXPECT_EQ(run.starting_with("host: threads ").back(), "host: threads 0");
  EXPECT_TRUE(run.starting_with("error").empty()) << run.joined();
}

}  // namespace
