// Where a new box points the process's DLL search: the folder of its saved
// top patch, or the external's own folder. Seen through the face runtime the
// box then finds (its version, and whether `faces` may be switched on).
#include <gtest/gtest.h>

#include <string>

#include "tzhost_run.h"

namespace {

// The face runtime lives only beside the patch, not where the default
// machine keeps it.
const char* const kPatchFolderMachine =
    "machine file Kinect20.Face.dll absent\n"
    "machine file C:/Patches/Kinect20.Face.dll 2.0.1410.19500\n"
    "machine file C:/Patches/show.maxpat noversion\n";

struct FolderCase {
  const char* setup;
  bool fromPatch;
};

TEST(MaxDllFolder, DerivedFromTheSavedTopPatch) {
  const FolderCase cases[] = {
      {"patcher C:/Patches show.maxpat\n", true},
      // Title and file name must be the same symbol.
      {"patcher C:/Patches show.maxpat SHOW.MAXPAT\n", false},
      {"patcher C:/Patches show.maxpat bundle\n", false},
      {"patcher C:/Patches show.maxpat renamed\n", false},
      {"patcher C:/Patches other.maxpat\n", false},
      {"patcher untitled\n", false},
      {"patcher none\n", false},
      {"standalone 1\npatcher C:/Patches show.maxpat\n", false},
  };
  for (const FolderCase& c : cases) {
    tztest::HostRun run =
        tztest::run_tzhost(std::string(kPatchFolderMachine) + c.setup + "new tz.orvane\n1 getfacedll\n1 faces 1\n");
    ASSERT_EQ(run.exit_code, 0) << run.joined();
    if (c.fromPatch) {
      EXPECT_TRUE(run.has_line("#1 out5: facedll 2 0 1410 19500")) << c.setup << run.joined();
      EXPECT_TRUE(run.starting_with("error").empty()) << c.setup << run.joined();
    } else {
      EXPECT_TRUE(run.has_line("#1 out5: facedll 0 0 0 0")) << c.setup << run.joined();
      EXPECT_EQ(run.starting_with("error").size(), 1u) << c.setup << run.joined();
    }
  }
}

TEST(MaxDllFolder, FollowsTheLastCreationAndFacesStayAvailable) {
  // The first box finds the runtime beside its patch; the second box, in a
  // patch without one, points the search elsewhere and finds none, yet the
  // runtime once found stays available to every box.
  tztest::HostRun run = tztest::run_tzhost(std::string(kPatchFolderMachine) +
                                           "machine file C:/Empty/empty.maxpat noversion\n"
                                           "patcher C:/Patches show.maxpat\n"
                                           "new tz.orvane\n"
                                           "patcher C:/Empty empty.maxpat\n"
                                           "new tz.orvane\n"
                                           "2 getfacedll\n"
                                           "2 faces 1\n2 getfaces\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  // A probe that finds nothing leaves the last version read.
  EXPECT_TRUE(run.has_line("#2 out5: facedll 2 0 1410 19500")) << run.joined();
  EXPECT_TRUE(run.has_line("#2 out5: faces 1")) << run.joined();
  EXPECT_TRUE(run.starting_with("error").empty()) << run.joined();
}

}  // namespace
