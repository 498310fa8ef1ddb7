// Speech as a patch sees it: a grammar found through the search path,
// recognitions and interference from the scripted engine in both message
// forms, the confidence filter, the silence attributes, other languages,
// and speech failing to start.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// Its tag-format is semantics/1.0-literals, so each tag's text is the recognised value. "make it"
// is optional. "DARK BLUE" holds a space, and the expected messages quote it for that reason.
const char kMessagesGrammar[] = R"(<?xml version="1.0" encoding="utf-8"?>
<grammar version="1.0" xml:lang="en-US" root="colour" tag-format="semantics/1.0-literals"
         xmlns="http://www.w3.org/2001/06/grammar">
  <rule id="colour" scope="public">
    <item repeat="0-1">make it</item>
    <one-of>
      <item><tag>RED</tag>red</item>
      <item><tag>GREEN</tag>green</item>
      <item><tag>BLUE</tag>blue</item>
      <item><tag>DARK BLUE</tag>dark blue</item>
    </one-of>
  </rule>
</grammar>
)";

// The tags assign with out="...". The phrase "vert foncé" has a non-ASCII letter and a space, so
// it tests that quoting and encoding survive the trip to the patch.
const char kFrench[] = R"(<?xml version="1.0" encoding="utf-8"?>
<grammar version="1.0" xml:lang="fr-FR" root="couleur" xmlns="http://www.w3.org/2001/06/grammar">
  <rule id="couleur" scope="public">
    <one-of>
      <item><tag>out="VERT"</tag>vert foncé</item>
      <item><tag>out="ROUGE"</tag>rouge</item>
    </one-of>
  </rule>
</grammar>
)";

// The tags give AKA and AO. Only the second phrase holds a space, so only it comes back quoted.
const char kJapanese[] = R"(<?xml version="1.0" encoding="utf-8"?>
<grammar version="1.0" xml:lang="ja-JP" root="iro" xmlns="http://www.w3.org/2001/06/grammar">
  <rule id="iro" scope="public">
    <one-of>
      <item><tag>AKA</tag>赤</item>
      <item><tag>AO</tag>青い 空</item>
    </one-of>
  </rule>
</grammar>
)";

// Each test gets a fresh temporary directory holding the three grammars. Each run of tzhost starts
// with the prelude, which makes that directory the search path and the scripted recognisers the
// only ones present.
class SpeechMessages : public ::testing::Test {
 protected:
  // All three grammars are written for every test, so any script can name any of them by bare file
  // name.
  void SetUp() override {
    write("colours.grxml", kMessagesGrammar);
    write("couleurs.grxml", kFrench);
    write("iro.grxml", kJapanese);
  }
  // The temporary stream is flushed and closed at the end of the statement, before any tzhost run
  // reads the file.
  void write(const std::string& name, const char* text) {
    std::ofstream(dir_.path() + "/" + name) << text;
  }
  // A scripted en-US recogniser stands in for the decoding one: these
  // cases need no sound.
  std::string prelude() const {
    // "speech recognizers none" comes first, so only the three scripted recognisers listed after
    // it exist. A box asking for any other locale finds none.
    return "searchpath Z:" + dir_.path() + "\nspeech recognizers none\n"
           "speech recognizer en-US 0x409 kinect scripted\n"
           "speech recognizer fr-FR 0x40C kinect scripted\n"
           "speech recognizer ja-JP 0x411 kinect scripted\n";
  }
  // Every line box 1 printed on outlet 4, in output order. Box 2's lines are read separately.
  std::vector<std::string> messages(const tztest::HostRun& run) const { return run.starting_with("#1 out4:"); }

  // Owned by the fixture, so the grammars live exactly as long as the test.
  tztest::TempDir dir_;
};

// Box 1 sends the address form (/speech/...) until skeletonformat 1 switches it to words. "purple"
// is outside the grammar and sends nothing; "interference 9" sends nothing either. The result
// after close also sends nothing.
TEST_F(SpeechMessages, RecognitionsAndInterferenceInBothForms) {
  const tztest::HostRun run = tztest::run_tzhost(prelude() +
                                                 "new tz.orvane @speech 2 @grammarfile colours.grxml\n"
                                                 "1 open\n"
                                                 "speech show\n"
                                                 "speech result \"red\" high 0.875\n"
                                                 "speech result \"make it dark blue\" normal 0.5\n"
                                                 "speech result \"purple\" high 1\n"
                                                 "speech interference noise\n"
                                                 "speech interference 9\n"
                                                 "1 skeletonformat 1\n"
                                                 "speech result \"green\" normal 0.25\n"
                                                 "speech interference tooslow\n"
                                                 "1 close\n"
                                                 "speech result \"red\" high 1\n"
                                                 "speech ledger\n");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: open 1")) << run.joined();
  EXPECT_TRUE(run.has_line("speech: listening 1"));
  // This is the interest with @speech 2. ConfidenceFilterAndRecognitionOnly checks a different
  // value for @speech 1.
  EXPECT_TRUE(run.has_line("speech: interest 0x104240000000"));
  // The recogniser that listens is a scripted one, whatever this build has.
  EXPECT_TRUE(run.has_line("speech: engine scripted")) << run.joined();
  // Each message is rule, value, confidence class as a number (high 1, normal 0.5), engine
  // confidence, then phrase, quoted if it holds a space. So "make it dark blue" normal 0.5 gives
  // "DARK BLUE" 0.5 0.5.
  EXPECT_EQ(messages(run), (std::vector<std::string>{
                               "#1 out4: /speech/recognize/colour RED 1 0.875 red",
                               "#1 out4: /speech/recognize/colour \"DARK BLUE\" 0.5 0.5 \"make it dark blue\"",
                               "#1 out4: /speech/error/interfere noise",
                               "#1 out4: speech recognize colour GREEN 0.5 0.25 green",
                               "#1 out4: speech error interfere tooslow",
                           }))
      << run.joined();
  // Checked after close: the recogniser and its objects were released, not just stopped.
  EXPECT_TRUE(run.has_line("speech ledger: 0 live")) << run.joined();
}

// With @speech 1, the interference line sends nothing, unlike under @speech 2 above. Only
// recognitions that pass the speechconf filter arrive.
TEST_F(SpeechMessages, ConfidenceFilterAndRecognitionOnly) {
  struct Case {
    int speechconf;
    // Expected message tails, in the order the three results are scripted.
    std::vector<std::string> sent;  // of low, normal, high
  };
  // speechconf 0 passes every class, 1 drops low, and 2 keeps only high. The second number shows
  // the class mapping: low 0, normal 0.5, high 1.
  const Case cases[] = {
      {0, {"RED 0 0.5 red", "GREEN 0.5 0.5 green", "BLUE 1 0.5 blue"}},
      {1, {"GREEN 0.5 0.5 green", "BLUE 1 0.5 blue"}},
      {2, {"BLUE 1 0.5 blue"}},
  };
  // Each case runs in its own tzhost process, so no state carries between filters.
  for (const Case& c : cases) {
    // Tags every failure with the speechconf value of its case.
    SCOPED_TRACE(c.speechconf);
    const tztest::HostRun run = tztest::run_tzhost(
        prelude() + "new tz.orvane @speech 1 @grammarfile colours.grxml @speechconf " + std::to_string(c.speechconf) +
        "\n1 open\nspeech show\n"
        "speech result red low 0.5\nspeech result green normal 0.5\nspeech result blue high 0.5\n"
        "speech interference noise\n");
    ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
    EXPECT_TRUE(run.has_line("speech: interest 0x4240000000"));
    std::vector<std::string> expected;
    // The expected lines are built in the address form, since these boxes never set
    // skeletonformat.
    for (const std::string& s : c.sent) expected.push_back("#1 out4: /speech/recognize/colour " + s);
    EXPECT_EQ(messages(run), expected) << run.joined();
  }
}

// The getters report what the recogniser holds, not what was asked. Box 1 sets only precise 700
// and reads vague 701. Box 2 sets 200 and 300 and reads both back. Box 3 sets neither and reads
// 150 and 500.
TEST_F(SpeechMessages, SilenceAttributesShowWhatTheRecogniserReports) {
  const tztest::HostRun run = tztest::run_tzhost(
      prelude() +
      "new tz.orvane @speech 1 @grammarfile colours.grxml @silenceprecise 700\n"
      "new tz.orvane @speech 1 @grammarfile colours.grxml @silenceprecise 200 @silencevague 300\n"
      "new tz.orvane @speech 1 @grammarfile colours.grxml\n"
      "1 open\n1 getsilenceprecise\n1 getsilencevague\n"
      "2 open\n2 getsilenceprecise\n2 getsilencevague\n"
      "3 open\n3 getsilenceprecise\n3 getsilencevague\n");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  // Each line is checked on its own, so the order of the three boxes' replies does not matter.
  for (const char* line : {"#1 out5: silenceprecise 700", "#1 out5: silencevague 701", "#2 out5: silenceprecise 200",
                           "#2 out5: silencevague 300", "#3 out5: silenceprecise 150", "#3 out5: silencevague 500"})
    EXPECT_TRUE(run.has_line(line)) << line << "\n" << run.joined();
}

// The lower-case "fr-fr" still finds the fr-FR recogniser. Box 2 uses the word form
// (skeletonformat 1). In both forms, phrases with non-ASCII text and spaces arrive byte for byte.
TEST_F(SpeechMessages, FrenchAndJapanesePhrasesArriveIntact) {
  const tztest::HostRun run = tztest::run_tzhost(
      prelude() +
      "new tz.orvane @speech 1 @grammarfile couleurs.grxml @speechlocale fr-fr\n"
      "1 open\nspeech result \"vert foncé\" high 0.75\nspeech result rouge normal 0.5\n1 close\n"
      "new tz.orvane @speech 1 @grammarfile iro.grxml @speechlocale ja-JP @skeletonformat 1\n"
      "2 open\nspeech result \"青い 空\" high 1\nspeech result 赤 high 1\n");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  EXPECT_EQ(messages(run), (std::vector<std::string>{"#1 out4: /speech/recognize/couleur VERT 1 0.75 \"vert foncé\"",
                                                     "#1 out4: /speech/recognize/couleur ROUGE 0.5 0.5 rouge"}))
      << run.joined();
  // Box 2's lines are collected apart from box 1's, so the two orders are checked independently.
  EXPECT_EQ(run.starting_with("#2 out4:"),
            (std::vector<std::string>{"#2 out4: speech recognize iro AO 1 1 \"青い 空\"",
                                      "#2 out4: speech recognize iro AKA 1 1 赤"}))
      << run.joined();
}

// Each case makes the start fail at one step. The box must then report open 0 and post exactly two
// errors: first kFails, then one beginning with the case's error. The speech ledger, ledger,
// threads and handles must all read zero afterwards.
TEST_F(SpeechMessages, SpeechThatCannotStartIsReportedAndReleased) {
  // The first error is the same for every failed start; only the second one names the cause.
  const std::string kFails =
      "error: tz.orvane: Unable to start speech recognition. Ensure you have installed the Speech v11 Runtime and "
      "needed Kinect language pack(s).";
  struct Case {
    const char* label;
    const char* attributes;
    const char* setup;
    const char* error;
  };
  // "skip N" lets the first N matching calls succeed before the fault applies. So CoCreateInstance
  // with skip 1 reaches the recogniser class, and CreateEventW with skip 2 reaches the speech
  // worker's event. "de-de" has no recogniser, because the prelude lists only en-US, fr-FR and
  // ja-JP.
  const Case cases[] = {
      {"no grammar file", "", "", "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      {"grammar not in the search path", "@grammarfile missing.grxml", "",
       "error: tz.orvane: Cannot find the file specified. hr=0x80070002"},
      {"unknown locale", "@grammarfile colours.grxml @speechlocale xx-yy", "",
       "error: tz.orvane: The requested speech data was not found, e.g. Kinect language pack(s)."},
      {"no recogniser for the sensor", "@grammarfile colours.grxml @speechlocale de-de", "",
       "error: tz.orvane: The requested speech data was not found, e.g. Kinect language pack(s)."},
      {"no recogniser class", "@grammarfile colours.grxml", "speech fault ISpRecognizer::SetInput 0x80004005 1\n",
       "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      {"notification handle", "@grammarfile colours.grxml",
       "speech fault ISpNotifySource::GetNotifyEventHandle null 1\n",
       "error: tz.orvane: A requested interface was unavailable. hr=0x80004002"},
      {"notification event", "@grammarfile colours.grxml",
       "speech fault ISpNotifySource::SetNotifyWin32Event 0x80004005 1\n",
       "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      {"grammar the engine cannot read", "@grammarfile colours.grxml",
       "speech fault ISpRecoGrammar::LoadCmdFromFile 0x80045003 1\n",
       "error: tz.orvane: Speech recognition does not support this (e.g. grammar) format. hr=0x80045003"},
      // Every other call of the start, failing in turn.
      {"speech stream class", "@grammarfile colours.grxml", "windows fault CoCreateInstance 0x80040154 1\n",
       "error: tz.orvane: Needed class functionality is not installed and registered"},
      {"recogniser class", "@grammarfile colours.grxml", "windows fault CoCreateInstance 0x80040154 1 skip 1\n",
       "error: tz.orvane: Needed class functionality is not installed and registered"},
      {"stream format", "@grammarfile colours.grxml", "speech fault ISpStream::SetBaseStream 0x80004005 1\n",
       "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      {"locale lookup", "@grammarfile colours.grxml", "windows fault LocaleNameToLCID 87 1\n",
       "error: tz.orvane: The requested speech data was not found, e.g. Kinect language pack(s)."},
      {"token search", "@grammarfile colours.grxml", "speech fault SpFindBestToken 0x80004005 1\n",
       "error: tz.orvane: The requested speech data was not found, e.g. Kinect language pack(s)."},
      {"token category", "@grammarfile colours.grxml", "speech fault ISpObjectTokenCategory::EnumTokens 0x80004005 1\n",
       "error: tz.orvane: The requested speech data was not found, e.g. Kinect language pack(s)."},
      {"token enumeration", "@grammarfile colours.grxml", "speech fault IEnumSpObjectTokens::Next 0x80004005 1\n",
       "error: tz.orvane: The requested speech data was not found, e.g. Kinect language pack(s)."},
      {"token without an id", "@grammarfile colours.grxml", "speech fault ISpObjectToken::GetId 0x80004005 1\n",
       "error: tz.orvane: One or more internal arguments are invalid. hr=0x80070057"},
      {"recogniser choice", "@grammarfile colours.grxml", "speech fault ISpRecognizer::SetRecognizer 0x80004005 1\n",
       "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      {"context", "@grammarfile colours.grxml", "speech fault ISpRecognizer::CreateRecoContext 0x80004005 1\n",
       "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      {"adaptation off", "@grammarfile colours.grxml @speechadapt 0",
       "speech fault ISpProperties::SetPropertyNum 0x80004005 1\n",
       "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      {"property read", "@grammarfile colours.grxml", "speech fault ISpProperties::GetPropertyNum 0x80004005 1\n",
       "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      {"grammar object", "@grammarfile colours.grxml", "speech fault ISpRecoContext::CreateGrammar 0x80004005 1\n",
       "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      {"rules on", "@grammarfile colours.grxml", "speech fault ISpRecoGrammar::SetRuleState 0x80004005 1\n",
       "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      {"recogniser on", "@grammarfile colours.grxml", "speech fault ISpRecognizer::SetRecoState 0x80004005 1\n",
       "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      {"interest", "@grammarfile colours.grxml", "speech fault ISpEventSource::SetInterest 0x80004005 1\n",
       "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      {"resume", "@grammarfile colours.grxml", "speech fault ISpRecoContext::Resume 0x80004005 1\n",
       "error: tz.orvane: Unspecified failure. hr=0x80004005"},
      // The first event is the audio worker's stop event; then the stream
      // adapter's, then the speech worker's.
      {"stream adapter's event", "@grammarfile colours.grxml", "windows fault CreateEventW 8 1 skip 1\n",
       "error: tz.orvane: Internal error with hr=0x80070006"},
      {"speech worker's stop event", "@grammarfile colours.grxml", "windows fault CreateEventW 8 1 skip 2\n",
       "error: tz.orvane: Internal error with hr=0x80070006"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The fault lines go before "1 open" so they apply to this start. The four diagnostics run
    // after it, so they report what the failed start left behind.
    const tztest::HostRun run = tztest::run_tzhost(prelude() + "new tz.orvane @speech 1 " + c.attributes + "\n" +
                                                   c.setup + "1 open\nspeech ledger\nledger\nhost threads\n"
                                                   "windows handles\n");
    ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
    // The box must still report the open, with 0, rather than stay silent.
    EXPECT_TRUE(run.has_line("#1 out5: open 0")) << run.joined();
    std::vector<std::string> errors = run.starting_with("error:");
    // This is an ASSERT, so errors[1] is never read when fewer than two errors were posted.
    ASSERT_EQ(errors.size(), 2u) << run.joined();
    EXPECT_EQ(errors[0], kFails);
    // rfind with position 0 is a prefix test. The error must start with c.error, and any text
    // after it is allowed, such as the hr in the class-registration cases.
    EXPECT_EQ(errors[1].rfind(c.error, 0), 0u) << errors[1];
    EXPECT_TRUE(run.has_line("speech ledger: 0 live")) << run.joined();
    EXPECT_TRUE(run.has_line("ledger: 0 outstanding")) << run.joined();
    EXPECT_TRUE(run.has_line("host: threads 0")) << run.joined();
    // Zero handles confirms that events created before the failing step were closed, including in
    // the cases where a later event failed.
    EXPECT_TRUE(run.has_line("windows: handles 0")) << run.joined();
  }
}

}  // namespace
