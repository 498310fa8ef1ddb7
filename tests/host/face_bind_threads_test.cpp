// Faces bound and let go while bangs come from the host's scheduler thread:
// people enter, turn and leave while `every` bangs copy the face records and
// `facesuausmooth` changes the unit filters. Run under ThreadSanitizer in
// the tsan build, where a race ends tzhost with a report. The sanitizer sees
// only the orderings the platform gives, not machine time's own lock, so a
// face record written by the face worker without the face lock is reported
// here (tests/race/race_check.cpp keeps that true).
#include <gtest/gtest.h>

#include <string>

#include "tzhost_run.h"

namespace {

size_t face_line_count(const tztest::HostRun& run, const std::string& prefix) { return run.starting_with(prefix).size(); }

TEST(FaceBindThreads, PeopleEnterAndLeaveUnderEveryBang) {
  std::string script =
      "new tz.orvane @faces 1\n"
      "1 open\n"
      "every 7 1 bang\n";
  for (int k = 0; k < 15; ++k) script += "scene person 1 enter 0.3 2\nwait 150\nscene person 1 leave\nwait 100\n";
  script += "every off 1\n1 close\nface ledger\n";
  const tztest::HostRun run = tztest::run_tzhost(script, {}, {}, 300);
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  EXPECT_GT(face_line_count(run, "#1 out4: /face/1/"), 0u) << run.joined();
  EXPECT_TRUE(run.has_line("face ledger: 0 outstanding")) << run.joined();
}

// Two boxes at their own rates, high-definition faces with unit smoothing
// changed every 40 ms; two people enter, turn, swap places and leave.
TEST(FaceBindThreads, TwoBoxesWhileFacesTurnAndTheSmoothingChanges) {
  std::string script =
      "new tz.orvane @faces 1 @facesuau 2 @faceprop 1\n"
      "new tz.orvane @faces 1 @face2dpoints 2 @skeletonformat 1\n"
      "1 open\n2 open\n"
      "every 30 1 bang\n"
      "every 33 2 bang\n"
      "every 40 1 facesuausmooth 0.5 0.5 0.5 0.05 0.04\n";
  for (int k = 0; k < 6; ++k) {
    script +=
        "scene person 1 enter -0.4 2\nscene person 2 enter 0.5 2.5 20\nwait 120\n"
        "scene person 1 turn 45\nscene person 2 turn -30\nwait 90\n"
        "scene person 1 head 20 10 0\nwait 60\n"
        "scene person 1 leave\nwait 70\nscene person 1 enter 0.2 2.2\nwait 80\n"
        "scene person 2 leave\nwait 60\nscene person 1 leave\nwait 60\n";
  }
  script += "every off\n1 close\n2 close\nface ledger\n";
  const tztest::HostRun run = tztest::run_tzhost(script, {}, {}, 300);
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  EXPECT_GT(face_line_count(run, "#1 out4: /face/"), 0u) << run.joined();
  EXPECT_GT(face_line_count(run, "#2 out4: face "), 0u) << run.joined();
  EXPECT_TRUE(run.has_line("face ledger: 0 outstanding")) << run.joined();
}

}  // namespace
