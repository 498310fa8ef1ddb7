// tzhost's box commands over the host's own box class "animnode": numbering,
// outlet lines, queued attribute queries, assist, freeing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// "new nosuchclass" fails but still uses up number 2, so the third line's box is #3. The bare "7"
// arrives as "int", which animnode does not understand. "post: " lines are filtered out.
TEST(TzhostBoxes, BoxesAnswerOnTheirOutletsByNumber) {
  tztest::HostRun run = tztest::run_tzhost(
      "new animnode @name one @position 1 2.5 -3\n"
      "new nosuchclass\n"
      "new animnode\n"
      "1 getposition\n"
      "3 quat 0 0 0.7071068 0.7071068\n"
      "3 getquat\n"
      "1 getname\n"
      "1 nosuch 1\n"
      "3 7\n"
      "assist 3\n"
      "free 1\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined() << run.err;
  std::vector<std::string> expected = {
      "error: newobj: nosuchclass: No such object",
      "#1 out0: position 1 2.5 -3",
      "#3 out0: quat 0 0 0.707107 0.707107",
      "#1 out0: name one",
      "error: animnode: doesn't understand \"nosuch\"",
      "error: animnode: doesn't understand \"int\"",
      "#3 assist inlet 0: (message) placement attributes, bang",
      "#3 assist outlet 0: (message) dumpout",
  };
  std::vector<std::string> got;
  for (const std::string& line : run.lines)
    if (line.rfind("post: ", 0) != 0) got.push_back(line);
  EXPECT_EQ(got, expected) << run.joined();
}

TEST(TzhostBoxes, MessagesToMissingBoxesStopTheScript) {
  // After box 1 is freed, sending to it ends the script with a nonzero exit and an error naming
  // the box.
  tztest::HostRun run = tztest::run_tzhost("new animnode\nfree 1\n1 getname\n");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("there is no box 1"), std::string::npos) << run.err;
}

}  // namespace
