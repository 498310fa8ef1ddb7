// Speech with the decoding engine, as a patch sees it: a person in the room
// says a colour and the patch gets the phrase, the rising sound level and
// the speaker's slot; a box closed or freed while its recogniser reads the
// beam ends at once and leaves nothing. Every run has a real-time bound, so
// a hang fails the test instead of stalling the suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "test_emulator.h"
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
  // Each script in a fresh process, four at a time: a run mostly waits on
  // its engine's start. Under the emulator they go one at a time, as a
  // process started while other threads run can hang in its own locks.
  std::vector<tztest::HostRun> run_each(const std::vector<std::string>& scripts) const {
    std::vector<tztest::HostRun> runs(scripts.size());
    const size_t jobs = kTestEmulator[0] ? 1 : 4;
    for (size_t first = 0; first < scripts.size(); first += jobs) {
      std::vector<std::future<void>> batch;
      for (size_t i = first; i < scripts.size() && i < first + jobs; ++i)
        batch.push_back(std::async(jobs == 1 ? std::launch::deferred : std::launch::async,
                                   [&, i] { runs[i] = run(scripts[i]); }));
      for (std::future<void>& f : batch) f.get();
    }
    return runs;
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
  EXPECT_EQ(info.size(), 4u + 3u) << r.joined();  // quiet, then speaking and quiet per colour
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
  EXPECT_EQ(speech.size(), 3u) << r.joined();
  const char* const values[] = {"RED", "GREEN", "YELLOW"};
  for (size_t i = 0; i < speech.size() && i < 3; ++i) {
    SCOPED_TRACE(speech[i]);
    const std::string head = std::string("#1 out4: /speech/recognize/colour ") + values[i] + " 0.5 ";
    EXPECT_EQ(speech[i].rfind(head, 0), 0u) << "expected " << head;
    if (speech[i].rfind(head, 0) != 0) continue;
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
  EXPECT_EQ(speech.size(), 3u) << r.joined();
  for (size_t i = 0; i < speech.size() && i < 3; ++i) {
    const std::string rest = speech[i].substr(std::string("#1 out4: /speech/recognize/command ").size());
    EXPECT_EQ(rest.rfind(expected[i], 0), 0u) << speech[i];
    EXPECT_EQ(rest.substr(rest.size() - std::string(phrases[i]).size()), phrases[i]) << speech[i];
  }
}

// The first phrase after `open`, each in a fresh process, by several voices
// over several grammars, comes out right at normal confidence or above.
// The first two rows came out as BLUE before the first utterance set the
// engine's mean from its own speech.
TEST_F(SpeechRealEngine, TheFirstPhraseAfterOpenIsRightInEveryVoice) {
  std::ofstream(dir_.path() + "/eight.grxml") << R"(<?xml version="1.0" encoding="utf-8"?>
<grammar version="1.0" xml:lang="en-US" root="colour" xmlns="http://www.w3.org/2001/06/grammar">
  <rule id="colour" scope="public"><one-of>
    <item><tag>RED</tag>red</item><item><tag>GREEN</tag>green</item><item><tag>BLUE</tag>blue</item>
    <item><tag>YELLOW</tag>yellow</item><item><tag>ORANGE</tag>orange</item><item><tag>PURPLE</tag>purple</item>
    <item><tag>WHITE</tag>white</item><item><tag>BLACK</tag>black</item>
  </one-of></rule>
</grammar>
)";
  struct Row {
    const char* grammar;
    const char* voice;
    const char* phrase;
    const char* value;
  };
  const Row rows[] = {
      {"eight.grxml", "en", "purple", "PURPLE"},          {"eight.grxml", "en-gb-x-rp", "purple", "PURPLE"},
      {"eight.grxml", "en-us+m3", "orange", "ORANGE"},    {"eight.grxml", "en-gb-scotland", "white", "WHITE"},
      {"commands.grxml", "en+f3", "lights off", "OFF"},   {"commands.grxml", "en-029", "play music", "MUSIC"},
      {"colours.grxml", "en-gb-x-gbclan", "red", "RED"},
  };
  std::vector<std::string> scripts;
  for (const Row& row : rows)
    scripts.push_back(std::string("scene person 1 enter 0.3 2.2\nnew tz.orvane @speech 1 @grammarfile ") + row.grammar +
                      "\n1 open\nwait 600\nscene say 1 \"" + row.phrase + "\" " + row.voice + "\nwait 2500\n1 close\n");
  const std::vector<tztest::HostRun> runs = run_each(scripts);
  for (size_t i = 0; i < runs.size(); ++i) {
    const Row& row = rows[i];
    const tztest::HostRun& r = runs[i];
    SCOPED_TRACE(std::string(row.grammar) + " " + row.voice + " \"" + row.phrase + "\"");
    // Every row is reported: a bad one goes on to the next.
    EXPECT_FALSE(r.timed_out) << r.joined();
    EXPECT_EQ(r.exit_code, 0) << r.joined();
    if (r.timed_out || r.exit_code != 0) continue;
    // The default `speechconf` 1 passes normal and high confidence only.
    const std::vector<std::string> speech = r.starting_with("#1 out4: /speech/recognize/");
    EXPECT_EQ(speech.size(), 1u) << r.joined();
    if (speech.size() != 1) continue;
    std::istringstream in(speech[0].substr(std::string("#1 out4: /speech/recognize/").size()));
    std::string rule, value;
    double confidence = -1;
    in >> rule >> value >> confidence;
    EXPECT_EQ(value, row.value) << speech[0];
    EXPECT_GE(confidence, 0.5) << speech[0];
  }
}

// Grammars nested past what the reader follows, or too large once their
// repeats and references are written out, are refused as other XML outside
// the subset is (0x80045003), and the box opens again with a good grammar.
// The deepest file once overflowed the stack.
TEST_F(SpeechRealEngine, GrammarsTooDeepOrTooLargeAreRefused) {
  const std::string head =
      "<?xml version=\"1.0\"?><grammar version=\"1.0\" xml:lang=\"en-US\" root=\"c\" "
      "xmlns=\"http://www.w3.org/2001/06/grammar\">";
  const auto nested = [](const std::string& open, const std::string& inner, const std::string& close, int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    s += inner;
    for (int i = 0; i < levels; ++i) s += close;
    return s;
  };
  std::string chain;  // rule r0 refers to r1, ... to r20000
  for (int i = 0; i < 20000; ++i) chain += "<rule id=\"r" + std::to_string(i) + "\"><ruleref uri=\"#r" + std::to_string(i + 1) + "\"/> red</rule>";
  chain += "<rule id=\"r20000\">red</rule><rule id=\"c\" scope=\"public\"><ruleref uri=\"#r0\"/></rule>";
  const std::string rule = "<rule id=\"c\" scope=\"public\">";
  struct Case {
    const char* label;
    std::string body;
    bool opens;
  };
  const Case cases[] = {
      {"64 nested items", rule + nested("<item>", "red", "</item>", 64) + "</rule>", true},
      {"65 nested items", rule + nested("<item>", "red", "</item>", 65) + "</rule>", false},
      {"20,000 nested one-of and item", rule + nested("<one-of><item>", "red", "</item></one-of>", 20000) + "</rule>", false},
      {"2,000 words once written out", rule + nested("<item repeat=\"1-10\">", "red <item repeat=\"0-1\">green</item>", "</item>", 3) + "</rule>", true},
      {"seven nested repeats of 16", rule + nested("<item repeat=\"0-16\">", "red", "</item>", 7) + "</rule>", false},
      {"references 20,000 deep", chain, false},
  };
  std::vector<std::string> scripts;
  for (const Case& c : cases) {
    const std::string file = "hard" + std::to_string(scripts.size()) + ".grxml";
    std::ofstream(dir_.path() + "/" + file) << head << c.body << "</grammar>";
    scripts.push_back("new tz.orvane @speech 1 @grammarfile " + file + "\n1 open\nwait 100\n1 close\n"
                      "1 grammarfile colours.grxml\n1 open\nwait 100\n1 close\nspeech ledger\nledger\nhost threads\n");
  }
  const std::vector<tztest::HostRun> runs = run_each(scripts);
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    const tztest::HostRun& r = runs[i];
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(r.timed_out) << r.joined();
    EXPECT_EQ(r.exit_code, 0) << r.joined();
    if (r.timed_out || r.exit_code != 0) continue;
    const std::vector<std::string> opened = r.starting_with("#1 out5: open");
    EXPECT_EQ(opened, (std::vector<std::string>{c.opens ? "#1 out5: open 1" : "#1 out5: open 0", "#1 out5: open 1"}))
        << r.joined();
    EXPECT_EQ((r.joined() + r.err).find("hr=0x80045003") != std::string::npos, !c.opens) << r.joined();
    EXPECT_TRUE(r.has_line("speech ledger: 0 live")) << r.joined();
    EXPECT_TRUE(r.has_line("host: threads 0")) << r.joined();
  }
}

// The engine's library keeps one process-wide log that a decoder start
// once closed and reopened while other decoders logged. Two boxes start
// and stop their recognisers together, 50 times; AddressSanitizer sees a
// use of the closed log. ThreadSanitizer cannot see inside the
// distribution's library, so this runs only under AddressSanitizer.
TEST_F(SpeechRealEngine, TwoBoxesStartAndStopTheirRecognisers50Times) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "meaningful under AddressSanitizer only";
#endif
  std::string script = "scene person 1 enter 0.3 2.2\n"
                       "new tz.orvane @speech 1 @grammarfile colours.grxml\n"
                       "new tz.orvane @speech 1 @grammarfile colours.grxml\n";
  // Each open starts a box's decoders whatever the wait; 10 ms of machine
  // time has both decoding (and logging) the phrase's first block while
  // the other box starts. The starts, not the wait, are the cycle's cost.
  for (int i = 0; i < 50; ++i) script += "1 open\n2 open\nscene say 1 \"red\"\nwait 10\n1 close\n2 close\n";
  script += "speech ledger\nhost threads\n";
  const tztest::HostRun r = tztest::run_tzhost(prelude() + script, {}, {}, 300);
  ASSERT_FALSE(r.timed_out) << r.joined();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.starting_with("#1 out5: open 1").size(), 50u) << r.joined();
  EXPECT_EQ(r.starting_with("#2 out5: open 1").size(), 50u) << r.joined();
  EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
  EXPECT_TRUE(r.has_line("speech ledger: 0 live")) << r.joined();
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
    EXPECT_FALSE(r.timed_out) << "closing a box whose recogniser reads the beam hung\n" << r.joined();
    EXPECT_EQ(r.exit_code, 0) << r.joined();
    if (r.timed_out || r.exit_code != 0) continue;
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
