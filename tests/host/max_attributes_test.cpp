// The wrapper's own attributes by message: defaults, clip ranges, read-only
// attributes, @-arguments, the sensor id and the face attributes' refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

// One getter and its expected answer on a fresh box.
struct MaxAttrCase {
  const char* name;
  const char* expected;  // what "getNAME" answers after the setting (if any)
};

// Answers of box 1 (six outlets: dumpout is out5), in order.
std::vector<std::string> max_answers(const tztest::HostRun& run) {
  std::vector<std::string> out;
  // The 9 is the length of "#1 out5: ", so each answer keeps its selector.
  for (const std::string& line : run.starting_with("#1 out5: ")) out.push_back(line.substr(9));
  return out;
}

TEST(MaxAttributes, Defaults) {
  // The three version attributes answer even without any machine setup. The face value matches the
  // lowest version that FacesNeedTheFaceRuntime accepts.
  const MaxAttrCase cases[] = {
      {"skeleton", "0"},
      {"skelcolor", "0"},
      {"skeldepth", "0"},
      {"bodyprop", "0"},
      {"faces", "0"},
      {"faceprop", "0"},
      {"face2dpoints", "0"},
      {"facesuau", "0"},
      {"facesuausmooth", "0 0 0 0 0"},
      {"facecolors", "0"},
      {"face3dmodel", "0"},
      {"flooronbang", "0"},
      {"skeletonformat", "0"},
      {"posconfidence", "0.5"},
      {"verbose", "0"},
      {"idkinect", "\"\""},
      {"unique", "0"},
      {"orientformat", "1"},
      {"hardware", "3"},
      {"gravrot", "0"},
      {"imageuntwist", "0"},
      {"soundinfooutput", "0"},
      {"soundinfo", "0 0 0"},
      {"speech", "0"},
      {"speechlocale", "en-us"},
      {"speechadapt", "1"},
      {"grammarfile", "\"\""},
      {"speechconf", "1"},
      {"silenceprecise", "0"},
      {"silencevague", "0"},
      {"facedll", "2 0 1410 19000"},
      {"kinectdll", "2 0 1410 19000"},
      {"speechdll", "11 0 14405 0"},
  };
  // Every getter goes to one box, and the answers are paired with the cases by position.
  std::string script = "new tz.orvane\n";
  for (const MaxAttrCase& c : cases) script += std::string("1 get") + c.name + "\n";
  tztest::HostRun run = tztest::run_tzhost(script);
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  const std::vector<std::string> got = max_answers(run);
  ASSERT_EQ(got.size(), std::size(cases) + 1) << run.joined();  // + "close 1" at the end
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(got[i], std::string(cases[i].name) + " " + cases[i].expected);
}

struct SetCase {
  const char* setting;   // message sent to box 1
  const char* expected;  // answer of the matching getter
};

TEST(MaxAttributes, ClipsAndReadOnlyValues) {
  // The lower bounds are not always 0. posconfidence clips at 0.5, and silenceprecise and
  // silencevague clip at 1. Because of this, silencevague's default of 0 lies below its own range.
  const SetCase cases[] = {
      {"skeleton 5", "skeleton 2"},
      {"skeleton -1", "skeleton 0"},
      {"skelcolor 3", "skelcolor 1"},
      {"skeldepth 2", "skeldepth 1"},
      {"bodyprop 9", "bodyprop 1"},
      {"faces 4", "faces 1"},
      {"faceprop 2", "faceprop 1"},
      {"face2dpoints 9", "face2dpoints 3"},
      {"facesuau 7", "facesuau 2"},
      {"facecolors 5", "facecolors 1"},
      {"face3dmodel 12", "face3dmodel 8"},
      {"face3dmodel -4", "face3dmodel 0"},
      {"flooronbang 3", "flooronbang 1"},
      {"skeletonformat 4", "skeletonformat 1"},
      {"posconfidence 0.2", "posconfidence 0.5"},
      {"posconfidence 1.7", "posconfidence 1"},
      {"posconfidence 0.75", "posconfidence 0.75"},
      // A symbol or an empty list reads as 0, which is then clipped.
      {"posconfidence foo", "posconfidence 0.5"},
      {"posconfidence 0.75", "posconfidence 0.75"},
      {"posconfidence", "posconfidence 0.5"},
      {"verbose 2", "verbose 1"},
      {"verbose 0", "verbose 0"},
      {"unique 3", "unique 1"},
      {"orientformat 9", "orientformat 3"},
      {"orientformat -2", "orientformat 0"},
      {"gravrot 5", "gravrot 1"},
      {"imageuntwist 2", "imageuntwist 1"},
      {"soundinfooutput 5", "soundinfooutput 2"},
      {"speech 9", "speech 2"},
      {"speechlocale de-de", "speechlocale de-de"},
      {"speechadapt 3", "speechadapt 1"},
      {"speechadapt 0", "speechadapt 0"},
      {"grammarfile words.grxml", "grammarfile words.grxml"},
      {"speechconf 4", "speechconf 2"},
      {"silenceprecise 0", "silenceprecise 1"},
      {"silenceprecise 20000", "silenceprecise 10000"},
      {"silencevague -5", "silencevague 1"},
      {"silencevague 250", "silencevague 250"},
      {"silencevague foo", "silencevague 1"},
      {"facesuausmooth 0.5 0.25 0.5 0.05 0.04", "facesuausmooth 0.5 0.25 0.5 0.05 0.04"},
      // Read-only: closed to messages, the value stays.
      {"hardware 1", "hardware 3"},
      {"soundinfo 1 2 3", "soundinfo 0 0 0"},
      {"facedll 1 2 3 4", "facedll 2 0 1410 19000"},
      {"kinectdll 1 2 3 4", "kinectdll 2 0 1410 19000"},
      {"speechdll 1 2 3 4", "speechdll 11 0 14405 0"},
  };
  std::string script = "new tz.orvane\n";
  for (const SetCase& c : cases) {
    const std::string setting = c.setting;
    // The getter name is the setting's first word. For the bare "posconfidence", find returns
    // npos, and substr keeps the whole word.
    script += "1 " + setting + "\n1 get" + setting.substr(0, setting.find(' ')) + "\n";
  }
  tztest::HostRun run = tztest::run_tzhost(script);
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  const std::vector<std::string> got = max_answers(run);
  ASSERT_EQ(got.size(), std::size(cases) + 1) << run.joined();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].expected) << cases[i].setting;
  // Clipping and read-only refusals produce no error line at all.
  EXPECT_TRUE(run.starting_with("error").empty()) << run.joined();
}

// @-arguments pass through the same clips as messages: 0.2 becomes 0.5, and a silenceprecise of 0
// becomes 1. silencevague, which is not given, keeps its default of 0.
TEST(MaxAttributes, ArgumentsApplyAfterTheDefaults) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @orientformat 0 @posconfidence 0.2 @silenceprecise 0 @speechlocale fr-fr\n"
      "1 getorientformat\n1 getposconfidence\n1 getsilenceprecise\n1 getsilencevague\n1 getspeechlocale\n"
      "1 gethardware\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  const std::vector<std::string> expected = {"orientformat 0", "posconfidence 0.5", "silenceprecise 1",
                                             "silencevague 0", "speechlocale fr-fr", "hardware 3",
                                             "close 1"};
  EXPECT_EQ(max_answers(run), expected) << run.joined();
}

// Numbers are kept as text exactly as sent, e.g. 2.5 answers "2.5". An empty symbol is also stored
// and answers "\"\"".
TEST(MaxAttributes, SensorIdTakesNumbersAsText) {
  tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane\n"
      "1 idkinect 7\n1 getidkinect\n"
      "1 idkinect 2.5\n1 getidkinect\n"
      "1 idkinect defaultkinectid\n1 getidkinect\n"
      "1 idkinect \"\"\n1 getidkinect\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  const std::vector<std::string> expected = {"idkinect 7", "idkinect 2.5", "idkinect defaultkinectid",
                                             "idkinect \"\"", "close 1"};
  EXPECT_EQ(max_answers(run), expected) << run.joined();
}

// The setup sets supported values first, so each refusal can be seen to leave them unchanged. A
// warning is printed for each refused value only when verbose is 1. The two facesuausmooth
// messages have the wrong count and give no warning, so six warnings are expected, not eight.
TEST(MaxAttributes, UnsupportedFaceValuesAreRefused) {
  const char* const refusals =
      "1 face2dpoints 1\n1 face3dmodel 1\n1 face3dmodel 2\n1 face3dmodel 5\n1 face3dmodel 6\n1 facesuau 1\n"
      "1 facesuausmooth 1 2 3 4\n1 facesuausmooth 1 2 3 4 5 6\n"
      "1 getface2dpoints\n1 getface3dmodel\n1 getfacesuau\n1 getfacesuausmooth\n";
  const std::string setup = "new tz.orvane\n1 face2dpoints 2\n1 face3dmodel 4\n1 facesuau 2\n";
  const std::vector<std::string> kept = {"face2dpoints 2", "face3dmodel 4", "facesuau 2", "facesuausmooth 0 0 0 0 0",
                                         "close 1"};

  // With verbose at its default of 0, the same refusals happen without any warning line.
  tztest::HostRun quiet = tztest::run_tzhost(setup + refusals);
  ASSERT_EQ(quiet.exit_code, 0) << quiet.joined();
  EXPECT_EQ(max_answers(quiet), kept) << quiet.joined();
  EXPECT_TRUE(quiet.starting_with("warning").empty()) << quiet.joined();

  tztest::HostRun loud = tztest::run_tzhost(setup + "1 verbose 1\n" + refusals);
  ASSERT_EQ(loud.exit_code, 0) << loud.joined();
  EXPECT_EQ(max_answers(loud), kept) << loud.joined();
  const std::vector<std::string> warnings = {
      "warning: tz.orvane: @face2dpoints value not supported", "warning: tz.orvane: @face3dmodel value not supported",
      "warning: tz.orvane: @face3dmodel value not supported", "warning: tz.orvane: @face3dmodel value not supported",
      "warning: tz.orvane: @face3dmodel value not supported", "warning: tz.orvane: @facesuau value not supported",
  };
  EXPECT_EQ(loud.starting_with("warning"), warnings) << loud.joined();
}

TEST(MaxAttributes, FacesNeedTheFaceRuntime) {
  // The face runtime's name depends on the pointer size, like the host float type.
  const std::string face = sizeof(void*) == 8 ? "Kinect20.Face.x64.dll" : "Kinect20.Face.x86.dll";
  const std::string error = "error: tz.orvane: tz.orvane requires " + face +
                            " 2.0.1410.19000 or greater + the matching NuiDatabase folder from that release";
  // Each "machine file" line sets the version that the probe finds for one file name, or marks the
  // file as absent or without a version.
  const struct {
    const char* machine;
    bool available;
  } cases[] = {
      {"", true},
      {"machine file Kinect20.Face.dll 2.0.1410.18999\n", false},
      {"machine file Kinect20.Face.dll noversion\n", false},
      {"machine file Kinect20.Face.dll absent\n", false},
      // Only a missing or unreadable first file sends the probe to the build's own name.
      {"machine file Kinect20.Face.dll absent\nmachine file Kinect20.Face.x64.dll 2.0.1410.19001\n"
       "machine file Kinect20.Face.x86.dll 2.0.1410.19001\n",
       true},
      {"machine file Kinect20.Face.dll noversion\nmachine file Kinect20.Face.x64.dll 2.0.1410.19001\n"
       "machine file Kinect20.Face.x86.dll 2.0.1410.19001\n",
       true},
      {"machine file Kinect20.Face.dll 2.0.1410.18999\nmachine file Kinect20.Face.x64.dll 2.0.1410.19001\n"
       "machine file Kinect20.Face.x86.dll 2.0.1410.19001\n",
       false},
  };
  // "faces 0" repeats the value already held and gives no error. Each of the two "faces 1"
  // messages needs the runtime, so a missing runtime gives exactly two errors, and faces stays 0.
  for (const auto& c : cases) {
    tztest::HostRun run = tztest::run_tzhost(std::string(c.machine) +
                                             "new tz.orvane\n1 faces 0\n1 faces 1\n1 getfaces\n1 faces 1\n");
    ASSERT_EQ(run.exit_code, 0) << run.joined();
    // Setting the value already held is accepted even without the runtime.
    const std::vector<std::string> errors = run.starting_with("error");
    if (c.available) {
      EXPECT_TRUE(errors.empty()) << c.machine << run.joined();
      EXPECT_TRUE(run.has_line("#1 out5: faces 1")) << c.machine << run.joined();
    } else {
      EXPECT_EQ(errors, std::vector<std::string>(2, error)) << c.machine << run.joined();
      EXPECT_TRUE(run.has_line("#1 out5: faces 0")) << c.machine << run.joined();
    }
  }
}

// facedll reports the version of the file the probe settles on, here the build-named one, split
// into four numbers.
TEST(MaxAttributes, FaceVersionComesFromTheFileFound) {
  tztest::HostRun run = tztest::run_tzhost(
      "machine file Kinect20.Face.dll absent\n"
      "machine file Kinect20.Face.x64.dll 2.0.1410.19777\n"
      "machine file Kinect20.Face.x86.dll 2.0.1410.19777\n"
      "new tz.orvane\n1 getfacedll\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_TRUE(run.has_line("#1 out5: facedll 2 0 1410 19777")) << run.joined();
}

}  // namespace
