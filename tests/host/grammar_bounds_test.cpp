// Grammar files written to hang the speech platform or to open and never be
// heard, as a patch loads them: each either opens and then hears a phrase of
// it, with the scripted engine and with the decoding engine alike, or is
// refused at `open` with 0x80045003; and a box closed at once after its open
// ends soon, whatever the decoder was given.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "test_emulator.h"
#include "tzhost_run.h"
#include "tzsim/speech.h"

namespace {

const char kHead[] =
    "<?xml version=\"1.0\"?><grammar version=\"1.0\" xml:lang=\"en-US\" root=\"c\" "
    "xmlns=\"http://www.w3.org/2001/06/grammar\">";

std::string nested(const std::string& open, const std::string& inner, const std::string& close, int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  s += inner;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

std::string repeated(const std::string& text, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += text;
  return s;
}

// The box sends a recognition with its first tag's value: every top rule
// starts with one.
std::string top(const std::string& body) {
  return "<rule id=\"c\" scope=\"public\"><tag>V</tag>" + body + "</rule>";
}

// Rule k a choice of two references to rule k+1, `levels` deep, over `bottom`.
std::string diamond(int levels, const std::string& bottom) {
  std::string s = top("<ruleref uri=\"#r0\"/>");
  for (int k = 0; k < levels; ++k) {
    const std::string next = "<ruleref uri=\"#r" + std::to_string(k + 1) + "\"/>";
    s += "<rule id=\"r" + std::to_string(k) + "\"><one-of><item>" + next + "</item><item>" + next +
         "</item></one-of></rule>";
  }
  return s + "<rule id=\"r" + std::to_string(levels) + "\">" + bottom + "</rule>";
}

// Rule k refers to rule k+1, `links` long, each reference inside `wrap`
// items; the last rule says red.
std::string chain(int links, int wrap) {
  std::string s = top("<ruleref uri=\"#r0\"/>");
  for (int k = 0; k < links; ++k)
    s += "<rule id=\"r" + std::to_string(k) + "\">" +
         nested("<item>", "<ruleref uri=\"#r" + std::to_string(k + 1) + "\"/>", "</item>", wrap) + "</rule>";
  return s + "<rule id=\"r" + std::to_string(links) + "\">red</rule>";
}

struct Case {
  const char* label;
  std::string rules;
  bool scripted_opens;
  bool decoder_opens;
  const char* phrase;  // a phrase of the grammar, heard where it opens
};

std::vector<Case> cases() {
  const std::string red_items = "<one-of>" + repeated("<item>red</item><item>green</item>", 550) + "</one-of>";
  return {
      {"three repeat=16 nested around a tag",
       top("red " + nested("<item repeat=\"16\">", "<tag>T</tag>", "</item>", 3)), true, false, "red"},
      {"three repeat=16 nested around an empty item",
       top("red " + nested("<item repeat=\"16\">", "<item/>", "</item>", 3)), true, true, "red"},
      {"a diamond of references 30 levels over a tag", diamond(30, "red <tag>T</tag>"), false, false, ""},
      {"a diamond of references 8 levels over a tag", diamond(8, "red <tag>T</tag>"), true, true, "red"},
      {"four nested repeats", top(nested("<item repeat=\"1-4\">", "red", "</item>", 4)), true, true,
       "red red red red red red red red red"},
      {"one word and 100,000 tags", top("red " + repeated("<tag>T</tag>", 100000)), false, false, ""},
      {"1,100 alternatives inline", top(red_items), true, true, "green"},
      {"1,100 alternatives in a referenced rule",
       top("<ruleref uri=\"#w\"/>") + "<rule id=\"w\">" + red_items + "</rule>", true, true, "green"},
      {"two words and an unreferenced 2,100-word rule",
       top("red green") + "<rule id=\"p\">" + repeated("red green ", 1050) + "</rule>", true, true, "red green"},
      {"an unreferenced rule of seven nested repeat=16",
       top("red") + "<rule id=\"p\">" + nested("<item repeat=\"16\">", "red", "</item>", 7) + "</rule>", true, true,
       "red"},
      {"16 one-of and item pairs deep", top(nested("<one-of><item>", "red", "</item></one-of>", 16)), true, true,
       "red"},
      {"32 one-of and item pairs deep", top(nested("<one-of><item>", "red", "</item></one-of>", 32)), true, true,
       "red"},
      {"33 one-of and item pairs deep", top(nested("<one-of><item>", "red", "</item></one-of>", 33)), false, false, ""},
      {"a chain of 20 references", chain(20, 0), true, true, "red"},
      {"a chain of 63 references", chain(63, 0), true, true, "red"},
      {"a chain of 30 references, each in an item", chain(30, 1), true, true, "red"},
      {"a chain of 40 references, each in an item", chain(40, 1), false, false, ""},
      {"left recursion", top("<one-of><item>red</item><item><ruleref uri=\"#c\"/> green</item></one-of>"), false,
       false, ""},
      {"recursion in the middle", top("<one-of><item>red</item><item>green <ruleref uri=\"#c\"/> red</item></one-of>"),
       false, false, ""},
      {"right recursion", top("<one-of><item>red</item><item>green <ruleref uri=\"#c\"/></item></one-of>"), true, true,
       "green green red"},
      {"the decoder's largest: three nested 1-10 of red, then green or not",
       top(nested("<item repeat=\"1-10\">", "red <item repeat=\"0-1\">green</item>", "</item>", 3)), true, true,
       "red green red red"},
      {"7,000 two-word alternatives", top("<one-of>" + repeated("<item>red green</item>", 7000) + "</one-of>"), true,
       false, "red green"},
  };
}

// Generous even under an emulator: a hang never ends.
constexpr int kRealSeconds = 120;

bool release_build() {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  return !kTestEmulator[0];
#else
  return false;
#endif
}

class GrammarBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<Case> all = cases();
    for (size_t i = 0; i < all.size(); ++i)
      std::ofstream(dir_.path() + "/g" + std::to_string(i) + ".grxml") << kHead << all[i].rules << "</grammar>";
  }
  tztest::HostRun run(const std::string& script) const {
    return tztest::run_tzhost("searchpath Z:" + dir_.path() + "\n" + script, {}, {}, kRealSeconds);
  }
  tztest::TempDir dir_;
};

void expect_opened_and_heard(const Case& c, bool opens, const tztest::HostRun& r) {
  ASSERT_FALSE(r.timed_out) << r.joined();
  ASSERT_EQ(r.exit_code, 0) << r.err << r.joined();
  EXPECT_TRUE(r.has_line(opens ? "#1 out5: open 1" : "#1 out5: open 0")) << r.joined();
  EXPECT_EQ((r.joined() + r.err).find("hr=0x80045003") != std::string::npos, !opens) << r.joined();
  const std::vector<std::string> heard = r.starting_with("#1 out4: /speech/recognize/c V ");
  if (!opens) return;
  ASSERT_EQ(heard.size(), 1u) << r.joined();
  const std::string words = std::string(c.phrase).find(' ') == std::string::npos ? c.phrase
                                                                                  : "\"" + std::string(c.phrase) + "\"";
  EXPECT_EQ(heard[0].substr(heard[0].size() - words.size()), words) << heard[0];
}

TEST_F(GrammarBounds, ScriptedEngineHearsWhatOpensAndRefusesTheRest) {
  const std::vector<Case> all = cases();
  for (size_t i = 0; i < all.size(); ++i) {
    const Case& c = all[i];
    SCOPED_TRACE(c.label);
    const std::string phrase = c.phrase[0] ? c.phrase : "red";
    expect_opened_and_heard(
        c, c.scripted_opens,
        run("speech recognizers none\nspeech recognizer en-US 0x409 kinect scripted\n"
            "new tz.orvane @speech 1 @grammarfile g" +
            std::to_string(i) + ".grxml\n1 open\nspeech result \"" + phrase + "\" high 1\nwait 100\n1 close\n"));
  }
}

// The decoding engine: what opens hears a phrase of it and never posts the
// engine's failure; every box, the largest grammar's included, closes and
// goes at once after its open.
TEST_F(GrammarBounds, DecodingEngineHearsWhatOpensAndClosesAtOnce) {
  if (!tzsim::speech::real_engine_available()) GTEST_SKIP() << "this build has no decoding engine";
  const std::vector<Case> all = cases();
  for (size_t i = 0; i < all.size(); ++i) {
    const Case& c = all[i];
    SCOPED_TRACE(c.label);
    const std::string box = "new tz.orvane @speech 1 @grammarfile g" + std::to_string(i) + ".grxml\n";
    const std::string phrase = c.phrase[0] ? c.phrase : "red";
    const tztest::HostRun heard =
        run(box + "1 open\nspeech result \"" + phrase + "\" high 1\nwait 3000\n1 close\nfree 1\n");
    expect_opened_and_heard(c, c.decoder_opens, heard);
    EXPECT_EQ(heard.joined().find("speech recognition stopped"), std::string::npos) << heard.joined();

    // Against a box that never opens: the difference is the open and close.
    const auto timed = [&](const std::string& script) {
      const auto start = std::chrono::steady_clock::now();
      const tztest::HostRun r = run(script);
      EXPECT_FALSE(r.timed_out) << r.joined();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double idle = timed(box + "free 1\n");
    const double opened = timed(box + "1 open\n1 close\nfree 1\n");
    // Two seconds in the release build; under the sanitizers and the
    // emulator only a hang's bound (the hangs this guards against ran on
    // past 30 s).
    EXPECT_LT(opened - idle, release_build() ? 2.0 : 20.0) << "open and close took " << opened - idle << " s";
  }
}

// A decoder that cannot be built after `open 1` says so on the console as
// the box's error, instead of leaving the box deaf without a word.
TEST_F(GrammarBounds, DecoderThatCannotStartIsReported) {
  if (!tzsim::speech::real_engine_available()) GTEST_SKIP() << "this build has no decoding engine";
  const tztest::HostRun r = run("speech fault SpDecoderStart 0x80045003 1\n"
                                "new tz.orvane @speech 1 @grammarfile g0.grxml\n"
                                "1 grammarfile g6.grxml\n1 open\nwait 1000\n1 close\n1 open\nwait 1000\n1 close\n");
  ASSERT_FALSE(r.timed_out) << r.joined();
  ASSERT_EQ(r.exit_code, 0) << r.err << r.joined();
  EXPECT_EQ(r.starting_with("#1 out5: open"), (std::vector<std::string>{"#1 out5: open 1", "#1 out5: open 1"}))
      << r.joined();
  const std::string posted =
      "error: tz.orvane: speech recognition stopped: the engine cannot start with the grammar. hr=0x80045003";
  EXPECT_EQ(r.starting_with("error: tz.orvane: speech recognition stopped"), std::vector<std::string>{posted})
      << r.joined();
}

}  // namespace
