// File versions as the start-up checks read them: size, data, root block.
#include <fstream>

#include "machine_fixture.h"

namespace tzplatform {
namespace {

// The whole read, as a caller does it. False with the last error kept.
bool read_version(const std::string& windows_path, tzsim::FileVersion& v) {
  // Starts at 1 so that the check below shows the size call wrote 0 to it. The size from the first
  // call sizes the buffer for the second. The root path then returns the fixed block, which is one
  // VS_FIXEDFILEINFO. Any failing call returns false and leaves its last error in place.
  std::u16string path = W(windows_path);
  DWORD handle = 1;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return false;
  EXPECT_EQ(handle, 0u);
  std::string data(size, '\0');
  if (!GetFileVersionInfoW(path.c_str(), 0, size, &data[0])) return false;
  void* block = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), u"\\", &block, &length)) return false;
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  auto* info = static_cast<VS_FIXEDFILEINFO*>(block);
  // Each 32-bit half holds two 16-bit fields, high word first. For example, 2.0.1410.19000 is
  // stored as dwFileVersionMS = (2 << 16) | 0 and dwFileVersionLS = (1410 << 16) | 19000.
  v = {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
       LOWORD(info->dwFileVersionLS)};
  return true;
}

void expect_version(const std::string& path, tzsim::FileVersion want) {
  tzsim::FileVersion got;
  // ASSERT only returns from this helper, so the calling test goes on to its next check.
  // GetLastError reports the failing call inside read_version.
  ASSERT_TRUE(read_version(path, got)) << path << " error " << GetLastError();
  EXPECT_EQ(got.major, want.major);
  EXPECT_EQ(got.minor, want.minor);
  EXPECT_EQ(got.build, want.build);
  EXPECT_EQ(got.revision, want.revision);
}

using VersionTest = MachineTest;

// Covers three folders: System32, the external folder, and Common Program Files taken from the
// environment.
TEST_F(VersionTest, DefaultRuntimeFilesCarryTheirVersions) {
  expect_version("C:\\Windows\\System32\\Kinect20.dll", {2, 0, 1410, 19000});
  expect_version(tzsim::external_folder() + "\\Kinect20.Face.dll", {2, 0, 1410, 19000});
  expect_version(tzsim::get_environment("CommonProgramFiles") + "\\microsoft shared\\Speech\\Platform\\v11.0\\mssps.dll",
                 {11, 0, 14405, 0});
  // A bare name is found the way the loader finds it.
  expect_version("kinect20.dll", {2, 0, 1410, 19000});
}

// Revision 65535 is the largest 16-bit value, so LOWORD must keep it whole. Reopening the machine
// on the same folder keeps the written file, but brings back the removed one with its default
// version.
TEST_F(VersionTest, WrittenVersionsReadBackAndReopeningKeepsThem) {
  ASSERT_TRUE(tzsim::write_versioned_file("Kinect20.dll", {2, 0, 1409, 65535}));
  ASSERT_TRUE(tzsim::remove_file("Kinect20.Face.dll"));
  ASSERT_TRUE(tzsim::machine_open(dir_.path()));
  expect_version("C:\\Windows\\System32\\Kinect20.dll", {2, 0, 1409, 65535});
  expect_version(tzsim::external_folder() + "\\Kinect20.Face.dll", {2, 0, 1410, 19000});  // default is back
}

TEST_F(VersionTest, FilesWithoutAVersionFailWithWindowsErrors) {
  struct Case {
    const char* what;
    bool write_unversioned;
    DWORD error;
  } cases[] = {{"no block", true, ERROR_RESOURCE_TYPE_NOT_FOUND}, {"missing", false, ERROR_FILE_NOT_FOUND}};
  for (const Case& c : cases) {
    // Both cases reuse one path, so the file is removed first. Its result is not checked, because
    // the file may be absent.
    std::string path = "C:\\Windows\\System32\\Case.dll";
    tzsim::remove_file(path);
    if (c.write_unversioned) {
      ASSERT_TRUE(tzsim::write_unversioned_file(path));
    }
    std::u16string wide = W(path);
    // Cleared so that an error left by an earlier call cannot pass the check.
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(wide.c_str(), nullptr), 0u) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    char data[256];
    EXPECT_FALSE(GetFileVersionInfoW(wide.c_str(), 0, sizeof data, data)) << c.what;
  }
}

TEST_F(VersionTest, BlockIsFoundAnywhereInALargeFile) {
  // Straddling the scan's 1 MiB read boundary, behind bytes that look like
  // the signature alone.
  std::string bytes(1u << 20, '\x5A');
  const unsigned char sig[] = {0xBD, 0x04, 0xEF, 0xFE};
  bytes.replace(100, 4, reinterpret_cast<const char*>(sig), 4);
  unsigned char block[52] = {0xBD, 0x04, 0xEF, 0xFE, 0x00, 0x00, 0x01, 0x00,  // signature, structure 1.0
                             0x07, 0x00, 0x03, 0x00, 0x05, 0x00, 0x04, 0x00}; // 3.7, build 4, revision 5
  // The 52-byte block starts 20 bytes before the 1 MiB mark (offset 1048556). Its other 32 bytes
  // are appended after it, so it ends at 1048608, followed by 100 zero bytes.
  bytes.replace(bytes.size() - 20, 20, reinterpret_cast<const char*>(block), 20);
  bytes.append(reinterpret_cast<const char*>(block) + 20, 32);
  bytes.append(100, '\0');
  std::string path = root() + "/Windows/System32/Big.dll";
  std::ofstream(path, std::ios::binary) << bytes;
  expect_version("C:\\Windows\\System32\\Big.dll", {3, 7, 4, 5});
}

TEST_F(VersionTest, SmallBufferAndOtherBlocksAreRefused) {
  std::u16string path = u"C:\\Windows\\System32\\Kinect20.dll";
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::string data(size, '\0');
  // One byte short of the reported size is refused; the exact size works.
  EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, size - 1, &data[0]));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, &data[0]));
  void* block = nullptr;
  UINT length = 0;
  // A string-table entry cannot be queried, though the root block of the same data can.
  EXPECT_FALSE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040904b0\\FileVersion", &block, &length));
}

}  // namespace
}  // namespace tzplatform
