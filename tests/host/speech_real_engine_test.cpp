// Speech with the decoding engine, as a patch sees it: a box closed or freed
// while its recogniser reads the beam ends at once and leaves nothing.
// Every run has a real-time bound, so a hang fails the test instead of
// stalling the suite.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tzhost_run.h"
#include "tzsim/speech.h"

namespace {

const char kColours[] = R"(<?xml version="1.0" encoding="utf-8"?>
<grammar version="1.0" xml:lang="en-US" root="colour" xmlns="http://www.w3.org/2001/06/grammar">
  <rule id="colour" scope="public">
    <one-of>
      <item><tag>RED</tag>red</item>
      <item><tag>GREEN</tag>green</item>
      <item><tag>YELLOW</tag>yellow</item>
    </one-of>
  </rule>
</grammar>
)";

// Generous even under an emulator: a hang never ends.
constexpr int kRealSeconds = 60;

class SpeechRealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tzsim::speech::real_engine_available()) GTEST_SKIP() << "this build has no decoding engine";
    std::ofstream(dir_.path() + "/colours.grxml") << kColours;
  }
  std::string prelude() const { return "searchpath Z:" + dir_.path() + "\n"; }
  tztest::HostRun run(const std::string& script) const {
    return tztest::run_tzhost(prelude() + script, {}, {}, kRealSeconds);
  }

  tztest::TempDir dir_;
};

TEST_F(SpeechRealEngine, CloseAndFreeWhileTheRecogniserReadsTheBeam) {
  struct Case {
    const char* label;
    const char* scene;  // what the room does while the boxes listen
  };
  const Case cases[] = {
      {"a quiet room", ""},
      {"in the middle of a phrase", "scene person 1 enter 0.3 2.2\nscene say 1 \"green\"\nwait 250\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const tztest::HostRun r = run(std::string("new tz.orvane @speech 1 @grammarfile colours.grxml\n"
                                              "new tz.orvane @speech 2 @grammarfile colours.grxml\n"
                                              "1 open\n2 open\nwait 500\n") +
                                  c.scene +
                                  "speech show\n"
                                  "1 close\nfree 2\n"
                                  "speech show\nspeech ledger\nledger\nhost threads\n");
    ASSERT_FALSE(r.timed_out) << "closing a box whose recogniser reads the beam hung\n" << r.joined();
    ASSERT_EQ(r.exit_code, 0) << r.joined();
    EXPECT_TRUE(r.has_line("#1 out5: open 1")) << r.joined();
    EXPECT_TRUE(r.has_line("speech: engine real")) << r.joined();
    EXPECT_EQ(r.starting_with("speech: listening"),
              (std::vector<std::string>{"speech: listening 2", "speech: listening 0"}))
        << r.joined();
    EXPECT_TRUE(r.has_line("#1 out5: close 1")) << r.joined();
    EXPECT_TRUE(r.has_line("speech ledger: 0 live")) << r.joined();
    EXPECT_TRUE(r.has_line("ledger: 0 outstanding")) << r.joined();
    EXPECT_TRUE(r.has_line("host: threads 0")) << r.joined();
  }
}

}  // namespace
