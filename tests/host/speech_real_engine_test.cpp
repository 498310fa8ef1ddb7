// Speech with the decoding engine, as a patch sees it: a person in the room
// says a colour and the patch gets the phrase, the rising sound level and
// the speaker's slot; a box closed or freed while its recogniser reads the
// beam ends at once and leaves nothing. Every run has a real-time bound, so
// a hang fails the test instead of stalling the suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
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

// The three numbers of a "/soundinfo" line: level, angle, confidence.
struct SoundInfo {
  double level = -1, angle = 0, confidence = 0;
};
SoundInfo sound_info(const std::string& line) {
  SoundInfo v;
  std::istringstream in(line.substr(line.find("/soundinfo") + 10));
  in >> v.level >> v.angle >> v.confidence;
  return v;
}

// The person stands in body slot 2, so the sound-bodies message names slot 3.
TEST_F(SpeechRealEngine, APersonSaysAColourAndThePatchHearsIt) {
  std::string script =
      "scene person 1 slot 2\nscene person 1 enter 0.3 2.2\n"
      "new tz.orvane @speech 1 @soundinfooutput 2 @skeleton 1 @grammarfile colours.grxml\n"
      "1 open\nwait 600\n";
  const char* const colours[] = {"red", "green", "yellow"};
  // Each colour: a bang before, one while they speak, one after the phrase.
  for (const char* colour : colours)
    script += std::string("1 bang\nscene say 1 \"") + colour + "\"\nwait 200\n1 bang\nwait 2500\n";
  script += "1 bang\n1 close\nspeech ledger\nledger\nhost threads\n";
  const tztest::HostRun r = run(script);
  ASSERT_FALSE(r.timed_out) << r.joined();
  ASSERT_EQ(r.exit_code, 0) << r.joined();

  const std::vector<std::string> info = r.starting_with("#1 out4: /soundinfo");
  ASSERT_EQ(info.size(), 4u + 3u) << r.joined();  // quiet, then speaking and quiet per colour
  for (size_t i = 0; i < info.size(); ++i) {
    SCOPED_TRACE(info[i]);
    const SoundInfo v = sound_info(info[i]);
    if (i % 2 == 0) {
      EXPECT_GT(v.level, 0.0);  // the room's noise
      EXPECT_LT(v.level, 0.2);
      EXPECT_EQ(v.confidence, 0.0);
    } else {
      EXPECT_GT(v.level, 0.4);
      EXPECT_GT(v.angle, 5.0);  // the speaker's head is to the sensor's right
      EXPECT_LT(v.angle, 10.0);
      EXPECT_GT(v.confidence, 0.9);
    }
  }
  EXPECT_EQ(r.starting_with("#1 out4: /soundbodies"),
            (std::vector<std::string>{"#1 out4: /soundbodies 3", "#1 out4: /soundbodies 3", "#1 out4: /soundbodies 3"}))
      << r.joined();

  const std::vector<std::string> speech = r.starting_with("#1 out4: /speech");
  ASSERT_EQ(speech.size(), 3u) << r.joined();
  const char* const values[] = {"RED", "GREEN", "YELLOW"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(speech[i]);
    const std::string head = std::string("#1 out4: /speech/recognize/colour ") + values[i] + " 0.5 ";
    ASSERT_EQ(speech[i].rfind(head, 0), 0u);
    std::istringstream rest(speech[i].substr(head.size()));
    double engine = -1;
    std::string phrase;
    rest >> engine >> phrase;
    EXPECT_GT(engine, 0.0);
    EXPECT_LE(engine, 1.0);
    EXPECT_EQ(phrase, colours[i]);
  }
  EXPECT_TRUE(r.has_line("speech ledger: 0 live")) << r.joined();
  EXPECT_TRUE(r.has_line("ledger: 0 outstanding")) << r.joined();
  EXPECT_TRUE(r.has_line("host: threads 0")) << r.joined();
}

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
