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

const char kEngineGrammar[] = R"(<?xml version="1.0" encoding="utf-8"?>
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

// A grammar of five commands, two of them sharing a word.
const char kCommands[] = R"(<?xml version="1.0" encoding="utf-8"?>
<grammar version="1.0" xml:lang="en-US" root="command" xmlns="http://www.w3.org/2001/06/grammar">
  <rule id="command" scope="public">
    <one-of>
      <item><tag>START</tag>start</item>
      <item><tag>STOP</tag>stop</item>
      <item><tag>ON</tag>lights on</item>
      <item><tag>OFF</tag>lights off</item>
      <item><tag>MUSIC</tag>play music</item>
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
    std::ofstream(dir_.path() + "/colours.grxml") << kEngineGrammar;
    std::ofstream(dir_.path() + "/commands.grxml") << kCommands;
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

// A box that listens with `speechconf` 0 (every confidence passes) while the
// person says each phrase in turn, 2.5 s apart.
std::string say_each(const char* grammar, const std::vector<std::string>& phrases) {
  std::string script = "scene person 1 enter 0.3 2.2\n";
  script += std::string("new tz.orvane @speech 1 @speechconf 0 @grammarfile ") + grammar + "\n1 open\nwait 600\n";
  for (const std::string& p : phrases) script += "scene say 1 \"" + p + "\"\nwait 2500\n";
  return script + "1 close\n";
}

// Near misses (a word that ends like "yellow", a longer word that starts
// with "green") and whole sentences, one with a colour in it, are not
// colours: each is rejected (no message) or comes with low confidence (0),
// which the default `speechconf` 1 filters out. A colour said after them is
// heard with normal confidence.
TEST_F(SpeechRealEngine, SpeechOutsideTheGrammarIsRejectedOrLow) {
  const std::vector<std::string> phrases = {"banana", "greenery", "the weather is nice today",
                                            "i would like the red one please", "green"};
  const tztest::HostRun r = run(say_each("colours.grxml", phrases));
  ASSERT_FALSE(r.timed_out) << r.joined();
  ASSERT_EQ(r.exit_code, 0) << r.joined();
  const std::vector<std::string> speech = r.starting_with("#1 out4: /speech/recognize/colour ");
  EXPECT_LT(speech.size(), 5u) << "nothing was rejected\n" << r.joined();
  std::vector<std::string> normal;
  for (const std::string& line : speech) {
    std::istringstream in(line.substr(std::string("#1 out4: /speech/recognize/colour ").size()));
    std::string value, phrase;
    double confidence = -1, engine = -1;
    in >> value >> confidence >> engine >> phrase;
    EXPECT_GE(engine, 0.0) << line;
    EXPECT_LE(engine, 1.0) << line;
    if (confidence == 0.0) continue;  // low
    EXPECT_EQ(confidence, 0.5) << line;
    normal.push_back(value + " " + phrase);
  }
  EXPECT_EQ(normal, (std::vector<std::string>{"GREEN green"})) << r.joined();
}

// The first phrase after `open` was heard before the engine's normalisation
// had met the room and the voice, and came out as another command.
TEST_F(SpeechRealEngine, TheFirstPhraseAfterOpenIsHeardLikeTheRest) {
  const tztest::HostRun r = run(say_each("commands.grxml", {"lights on", "lights off", "stop"}));
  ASSERT_FALSE(r.timed_out) << r.joined();
  ASSERT_EQ(r.exit_code, 0) << r.joined();
  const std::vector<std::string> speech = r.starting_with("#1 out4: /speech/recognize/command ");
  const char* const expected[] = {"ON 0.5 ", "OFF 0.5 ", "STOP 0.5 "};
  const char* const phrases[] = {"\"lights on\"", "\"lights off\"", "stop"};
  ASSERT_EQ(speech.size(), 3u) << r.joined();
  for (size_t i = 0; i < 3; ++i) {
    const std::string rest = speech[i].substr(std::string("#1 out4: /speech/recognize/command ").size());
    EXPECT_EQ(rest.rfind(expected[i], 0), 0u) << speech[i];
    EXPECT_EQ(rest.substr(rest.size() - std::string(phrases[i]).size()), phrases[i]) << speech[i];
  }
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
