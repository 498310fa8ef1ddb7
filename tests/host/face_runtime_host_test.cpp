// The face runtime as patches meet it: loaded by the first box that opens
// with `faces`, kept while any box holds it, unloaded after the last close
// and loaded afresh by a later open, also under the build's own file name;
// open's answers when it cannot be had.
#include <gtest/gtest.h>

#include <string>

#include "tzhost_run.h"

namespace {

const std::string kFallback = sizeof(void*) == 8 ? "Kinect20.Face.x64.dll" : "Kinect20.Face.x86.dll";

TEST(FaceRuntimeHost, LoadedWhileAnyBoxHoldsItThenLoadedAfresh) {
  const tztest::HostRun run = tztest::run_tzhost(
      "new tz.orvane @faces 1 @face3dmodel 8\n"
      "new tz.orvane @faces 1 @facesuau 2\n"
      "1 open\n2 open\nface runtime\n"
      "1 close\nface runtime\n"
      "2 close\nface runtime\nface ledger\n"
      "2 open\nface runtime\n2 close\n"
      // The build's own name, when the first cannot be loaded.
      "machine file Kinect20.Face.dll absent\nmachine file " + kFallback + " runtime\n"
      "1 open\nface runtime\n1 close\nface runtime\n"
      "face ledger\nledger\n");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  const std::vector<std::string> state = run.starting_with("face runtime: ");
  ASSERT_EQ(state.size(), 6u) << run.joined();
  EXPECT_EQ(state[0], "face runtime: loaded 1 name Kinect20.Face.dll loads 1 unloads 0");
  EXPECT_EQ(state[1], "face runtime: loaded 1 name Kinect20.Face.dll loads 1 unloads 0") << "box 2 still holds it";
  EXPECT_EQ(state[2], "face runtime: loaded 0 name - loads 1 unloads 1");
  EXPECT_EQ(state[3], "face runtime: loaded 1 name Kinect20.Face.dll loads 2 unloads 1");
  EXPECT_EQ(state[4], "face runtime: loaded 1 name " + kFallback + " loads 3 unloads 2");
  EXPECT_EQ(state[5], "face runtime: loaded 0 name - loads 3 unloads 3");
  EXPECT_EQ(run.starting_with("face ledger: "),
            (std::vector<std::string>{"face ledger: 0 outstanding", "face ledger: 0 outstanding"}));
  EXPECT_TRUE(run.has_line("ledger: 0 outstanding"));
  EXPECT_EQ(run.starting_with("#1 out5: open"), (std::vector<std::string>{"#1 out5: open 1", "#1 out5: open 1"}));
}

TEST(FaceRuntimeHost, OpenWithoutAUsableRuntime) {
  struct Case {
    const char* label;
    const char* machine;
    std::string error;
  };
  const Case cases[] = {
      {"no runtime file", "machine file Kinect20.Face.dll absent\n",
       "error: tz.orvane: Internal error with hr=0x8007007e"},
      {"a file without entry points", "machine file Kinect20.Face.dll 2.0.1410.19000\n",
       "error: tz.orvane: Internal error with hr=0x8007007f"},
      {"no face database", "machine facedatabase 0\n",
       "error: tz.orvane: Unable to start face tracking. The NuiDatabase folder may be missing or incorrect "
       "version."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The box is made while the runtime is there, so `faces` can be set.
    const tztest::HostRun run = tztest::run_tzhost(std::string("new tz.orvane @faces 1\n") + c.machine +
                                                   "1 open\nhost\nface ledger\nface runtime\n");
    ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
    EXPECT_TRUE(run.has_line("#1 out5: open 0")) << run.joined();
    const std::vector<std::string> errors = run.starting_with("error: tz.orvane: ");
    ASSERT_FALSE(errors.empty()) << run.joined();
    EXPECT_EQ(errors[0].compare(0, c.error.size(), c.error), 0) << errors[0];
    EXPECT_TRUE(run.has_line("face ledger: 0 outstanding")) << run.joined();
    const std::vector<std::string> state = run.starting_with("face runtime: loaded 0");
    EXPECT_EQ(state.size(), 1u) << "nothing left loaded: " << run.joined();
  }
}

}  // namespace
