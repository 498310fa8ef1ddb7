// tzhost's console: one line per post, whatever the post's text holds.
#include <gtest/gtest.h>

#include <string>

#include "tzhost_run.h"

namespace {

// A message name made of raw bytes reaches the console in the object's
// "doesn't understand" error, as remote text would in an announcement.
TEST(ConsoleLines, ControlCharactersArePrintedEscaped) {
  // Raw bytes in a quoted word: escape, tab, carriage return, DEL, the C1
  // control U+009B, a byte that is not UTF-8, then a plain "é".
  const std::string name = "fo\x1b[31mo\tx\ry\x7f\xc2\x9b\xff\xc3\xa9";
  tztest::HostRun run = tztest::run_tzhost("new tz.orvane\n1 \"" + name + "\"\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_TRUE(run.has_line("error: tz.orvane: doesn't understand \"fo\\x1b[31mo\\tx\\ry\\x7f\\u009b\\xffé\""))
      << run.joined();
  for (const std::string& line : run.lines)
    for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << line;
}

}  // namespace
