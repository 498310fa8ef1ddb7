// tzhost refuses what it cannot do as asked, saying why, and stops the
// script there: a point cloud of a matrix with too few planes, a Windows
// fault whose code the machine has no text for (the box would report it
// with an empty text). A code with a text is taken.
#include <gtest/gtest.h>

#include <string>

#include "tzhost_run.h"

namespace {

TEST(TzhostRefusals, SaysWhyAndStops) {
  tztest::TempDir dir;
  struct Case {
    const char* script;
    const char* error;  // "" when the line is taken
  };
  const std::string cloud = dir.path() + "/depth.ply";
  const std::string depth =
      "new tz.orvane @depthmap 1\nscene person 1 enter 0 2\n1 open\nwait 100\n1 bang\nsave 0 " + cloud + "\n";
  const Case cases[] = {
      {depth.c_str(), "tzhost: save: a point cloud needs 3 or 4 planes; outlet 0's matrix has 1"},
      {"windows fault CreateEventW 9999\n",
       "tzhost: windows fault: code 0x270F has no text in the machine's system messages"},
      {"windows fault CoCreateInstance 0x80041234 1\n",
       "tzhost: windows fault: code 0x80041234 has no text in the machine's system messages"},
      {"windows fault CreateEventW 8\nwindows fault WaitForSingleObject 0x80070006 2\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const tztest::HostRun run = tztest::run_tzhost(std::string(c.script) + "ledger\n");
    if (*c.error) {
      EXPECT_NE(run.exit_code, 0);
      EXPECT_NE(run.err.find(std::string(c.error) + "\n"), std::string::npos) << run.err;
      EXPECT_TRUE(run.starting_with("ledger:").empty()) << run.joined();
    } else {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_FALSE(run.starting_with("ledger:").empty()) << run.joined();
    }
  }
}

}  // namespace
