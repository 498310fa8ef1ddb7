// The machine's folder as drive C:, other Unix paths as Z:, and Windows
// paths resolved without regard to case.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "machine_fixture.h"

namespace tzplatform {
namespace {

using PathsTest = MachineTest;

TEST_F(PathsTest, UnixPathsInsideTheMachineAreDriveC) {
  EXPECT_EQ(tzsim::to_windows_path(root()), "C:\\");
  EXPECT_EQ(tzsim::to_windows_path(root() + "/Windows/System32/Kinect20.dll"), "C:\\Windows\\System32\\Kinect20.dll");
  EXPECT_EQ(tzsim::to_windows_path(root() + "/Windows/./System32/../System32/"), "C:\\Windows\\System32");
  // The same folder named through a link still is the machine.
  std::string link = dir_.path() + "-link";
  ASSERT_EQ(symlink(root().c_str(), link.c_str()), 0);
  EXPECT_EQ(tzsim::to_windows_path(link + "/Windows"), "C:\\Windows");
  unlink(link.c_str());
}

TEST_F(PathsTest, UnixPathsOutsideTheMachineAreDriveZ) {
  EXPECT_EQ(tzsim::to_windows_path("/"), "Z:\\");
  EXPECT_EQ(tzsim::to_windows_path("/usr/lib/x.so"), "Z:\\usr\\lib\\x.so");
  EXPECT_EQ(tzsim::to_unix_path("Z:\\usr\\lib"), "/usr/lib");
  EXPECT_EQ(tzsim::to_unix_path("z:/usr/lib"), "/usr/lib");
  EXPECT_EQ(tzsim::to_unix_path("D:\\data"), "");  // no such drive
}

TEST_F(PathsTest, WindowsPathsResolveIgnoringCase) {
  EXPECT_EQ(tzsim::to_unix_path("c:\\WINDOWS\\system32\\kinect20.DLL"), root() + "/Windows/System32/Kinect20.dll");
  // The speech runtime is probed with a lower-case "microsoft shared".
  std::string common = tzsim::get_environment("CommonProgramFiles");
  std::string probed = tzsim::to_unix_path(common + "\\microsoft shared\\Speech\\Platform\\v11.0\\mssps.dll");
  struct stat st;
  EXPECT_EQ(stat(probed.c_str(), &st), 0) << probed;
  // Missing components keep the case they were written in.
  EXPECT_EQ(tzsim::to_unix_path("C:\\windows\\NewFolder\\File.TXT"), root() + "/Windows/NewFolder/File.TXT");
  EXPECT_EQ(tzsim::to_unix_path("C:\\Windows\\..\\..\\Users"), root() + "/Users");
}

TEST_F(PathsTest, InstalledExternalKeepsItsPlaceInTheMachine) {
  std::string built = dir_.path() + "-built.mxe64";
  { std::ofstream(built) << "x"; }
  std::string installed = tzsim::install_external(built);
  ASSERT_FALSE(installed.empty());
  EXPECT_EQ(tzsim::to_windows_path(installed), tzsim::external_folder() + "\\" + installed.substr(installed.rfind('/') + 1));
  // Replacing a linked file never writes through the link.
  std::string windows = tzsim::to_windows_path(installed);
  ASSERT_TRUE(tzsim::write_versioned_file(windows, {1, 2, 3, 4}));
  std::ifstream in(built);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "x");
  unlink(built.c_str());
}

}  // namespace
}  // namespace tzplatform
