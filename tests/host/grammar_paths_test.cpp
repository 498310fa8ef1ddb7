// The grammar file as a patch names it: by its name alone, found through the
// host's search path, or by its complete path on either drive, as the host
// finds any file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// The one public rule, colour, tags the spoken word "red" as RED, so a run that finds this grammar
// and is then fed "speech result red" prints the RED line checked below.
const char kPathsGrammar[] = R"(<?xml version="1.0" encoding="utf-8"?>
<grammar version="1.0" xml:lang="en-US" root="colour" tag-format="semantics/1.0-literals"
         xmlns="http://www.w3.org/2001/06/grammar">
  <rule id="colour" scope="public">
    <one-of>
      <item><tag>RED</tag>red</item>
      <item><tag>GREEN</tag>green</item>
    </one-of>
  </rule>
</grammar>
)";

TEST(GrammarPaths, NamedByNameOrByCompletePath) {
  // The cases expect C:/Grammars to reach the Grammars folder under machine, which is passed to
  // the host as --machine; outside is reached only through its Unix path behind Z:.
  tztest::TempDir machine, outside;
  std::filesystem::create_directories(machine.path() + "/Grammars");
  std::ofstream(machine.path() + "/Grammars/colours.grxml") << kPathsGrammar;
  std::ofstream(outside.path() + "/colours.grxml") << kPathsGrammar;
  // The exact line the host prints when the grammar cannot be found.
  const std::string missing = "error: tz.orvane: Cannot find the file specified. hr=0x80070002";
  struct Case {
    std::string label;
    std::string setup;  // before the box
    std::string grammar;
    bool found;
  };
  // The last three cases must fail: a bare name with no search path, a complete path to no file,
  // and a path to a folder rather than a file.
  const Case cases[] = {
      {"name through the search path", "searchpath C:/Grammars\n", "colours.grxml", true},
      {"machine drive, slashes", "", "C:/Grammars/colours.grxml", true},
      {"machine drive, backslashes, other case", "", R"(c:\\grammars\\COLOURS.grxml)", true},
      {"Unix folder on drive Z:", "", "Z:" + outside.path() + "/colours.grxml", true},
      {"name without a search path", "", "colours.grxml", false},
      {"complete path to no file", "", "C:/Grammars/missing.grxml", false},
      {"complete path to a folder", "", "C:/Grammars", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const tztest::HostRun run = tztest::run_tzhost(
        c.setup +
            "speech recognizers none\nspeech recognizer en-US 0x409 kinect scripted\n"
            "new tz.orvane @speech 1 @grammarfile \"" +
            c.grammar + "\"\n1 open\nspeech result red high 1\n",
        {"--machine", machine.path()});
    // A missing grammar still lets the host finish cleanly; only the printed lines differ between
    // cases.
    ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
    // Exactly one of the two lines must appear, either the recognised RED answer or the
    // missing-file error.
    EXPECT_EQ(run.has_line("#1 out4: /speech/recognize/colour RED 1 1 red"), c.found) << run.joined();
    EXPECT_EQ(run.has_line(missing), !c.found) << run.joined();
  }
}

}  // namespace
