// Windows calls that succeed without handing out what they were asked for
// (a success code and no object, a null handle without an error) while
// speech starts: the external refuses to open, and neither it nor the speech
// platform's stand-ins touch the missing object.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

const char kGrammar[] = R"(<?xml version="1.0" encoding="utf-8"?>
<grammar version="1.0" xml:lang="en-US" root="colour" xmlns="http://www.w3.org/2001/06/grammar">
  <rule id="colour" scope="public"><one-of><item>red</item><item>green</item></one-of></rule>
</grammar>
)";

TEST(SpeechNullObjects, SuccessWithoutAnObjectFailsTheOpenCleanly) {
  tztest::TempDir dir;
  std::ofstream(dir.path() + "/colours.grxml") << kGrammar;
  const std::string prelude = "searchpath Z:" + dir.path() +
                              "\nspeech recognizers none\nspeech recognizer en-US 0x409 kinect scripted\n";
  struct Case {
    const char* fault;
    const char* error;  // the start of the second error posted
  } cases[] = {
      // The speech stream, the recogniser, then the token category inside
      // the platform's own token search.
      {"windows fault CoCreateInstance 1 1\n", "error: tz.orvane: One or more internal arguments are invalid"},
      {"windows fault CoCreateInstance null 1 skip 1\n", "error: tz.orvane: A requested interface was unavailable"},
      {"windows fault CoCreateInstance 1 1 skip 2\n", "error: tz.orvane: The requested speech data was not found"},
      {"windows fault CoCreateInstance null 1 skip 2\n", "error: tz.orvane: The requested speech data was not found"},
      // The stream adapter's event.
      {"windows fault CreateEventW null 1 skip 1\n", "error: tz.orvane: Internal error with hr=0x80070006"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const tztest::HostRun run = tztest::run_tzhost(prelude + "new tz.orvane @speech 1 @grammarfile colours.grxml\n" +
                                                   c.fault + "1 open\nspeech ledger\nledger\nhost threads\n"
                                                   "windows handles\n");
    ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
    EXPECT_TRUE(run.has_line("#1 out5: open 0")) << run.joined();
    const std::vector<std::string> errors = run.starting_with("error:");
    ASSERT_EQ(errors.size(), 2u) << run.joined();
    EXPECT_EQ(errors[1].rfind(c.error, 0), 0u) << errors[1];
    EXPECT_TRUE(run.has_line("speech ledger: 0 live")) << run.joined();
    EXPECT_TRUE(run.has_line("ledger: 0 outstanding")) << run.joined();
    EXPECT_TRUE(run.has_line("host: threads 0")) << run.joined();
    EXPECT_TRUE(run.has_line("windows: handles 0")) << run.joined();
  }
}

// `null` is for the calls that hand something out.
TEST(SpeechNullObjects, NullOnlyForCallsThatHandSomethingOut) {
  const tztest::HostRun taken = tztest::run_tzhost(
      "windows fault CoCreateInstance null\nwindows fault CreateEventW null 1\n"
      "windows fault AvSetMmThreadCharacteristicsW null 2 skip 1\nwindows fault off\n");
  EXPECT_EQ(taken.exit_code, 0) << taken.err;
  const tztest::HostRun refused = tztest::run_tzhost("windows fault WaitForSingleObject null\n");
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.err.find("WaitForSingleObject hands out nothing"), std::string::npos) << refused.err;
}

}  // namespace
