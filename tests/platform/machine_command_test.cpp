// tzhost's `machine` command sets the machine in the folder it is given.
#include <unistd.h>

#include "machine_fixture.h"

namespace tzplatform {
namespace {

// True only when the tzhost binary at TZHOST_PATH exists and this process may run it; each test
// skips rather than fails without it.
bool have_tzhost() { return access(TZHOST_PATH, X_OK) == 0; }

TEST(MachineCommand, FilesWrittenByTheHostReadBack) {
  if (!have_tzhost()) GTEST_SKIP() << "tzhost not built";
  tztest::TempDir dir;
  // Two files get four-part versions, one is marked absent and one gets no version; --machine
  // makes the host write into dir.
  tztest::HostRun run = tztest::run_tzhost(
      "machine file Kinect20.dll 2.0.1410.17999\n"
      "machine file C:/Windows/System32/Extra.dll 1.2.3.4\n"
      "machine file mssps.dll absent\n"
      "machine file Kinect20.Face.dll noversion\n",
      {"--machine", dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  // Opening the same folder in this process lets the Win32 version calls below read what the host
  // wrote.
  ASSERT_TRUE(tzsim::machine_open(dir.path()));  // keeps what the host wrote

  // Returns false when the size is 0 or either call fails; otherwise ms is major<<16|minor and ls
  // is build<<16|revision.
  auto version_ms_ls = [](const char16_t* path, DWORD& ms, DWORD& ls) {
    DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    if (!size) return false;
    std::string data(size, '\0');
    void* block;
    UINT len;
    if (!GetFileVersionInfoW(path, 0, size, &data[0]) || !VerQueryValueW(data.data(), u"\\", &block, &len))
      return false;
    ms = static_cast<VS_FIXEDFILEINFO*>(block)->dwFileVersionMS;
    ls = static_cast<VS_FIXEDFILEINFO*>(block)->dwFileVersionLS;
    return true;
  };
  DWORD ms = 0, ls = 0;
  ASSERT_TRUE(version_ms_ls(u"C:\\Windows\\System32\\Kinect20.dll", ms, ls));
  EXPECT_EQ(ms, 0x00020000u);
  // For 2.0.1410.17999, ms is 2<<16|0 = 0x00020000 and ls is 1410<<16|17999.
  EXPECT_EQ(ls, (1410u << 16) | 17999u);
  ASSERT_TRUE(version_ms_ls(u"C:\\Windows\\System32\\Extra.dll", ms, ls));
  EXPECT_EQ(ms, 0x00010002u);
  // The bare name is looked up in the external folder; the file there should carry no version
  // resource, so the lookup fails with that error.
  std::u16string face = W(tzsim::external_folder() + "\\Kinect20.Face.dll");
  EXPECT_FALSE(version_ms_ls(face.c_str(), ms, ls));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(MachineCommand, BadArgumentsStopTheScriptWithUsage) {
  if (!have_tzhost()) GTEST_SKIP() << "tzhost not built";
  // Each line must fail on its own, so each runs in a separate host that must exit 1 and print
  // usage.
  const char* bad[] = {
      "machine file Kinect20.dll 2.0.1410",    "machine file Unknown.dll 1.0.0.0",
      "machine file Kinect20.dll 1.0.0.70000", "machine cpu ssse3 2",
      "machine cpu avx2 on",                   "machine cpu avx512 1",
      "machine power ac 7",                    "machine power fail battery 5",
      "machine power setting turbo 1",         "machine power setting usbsuspend ac 1",
      "machine os 10 0",                       "machine module wininet.dll yes",
      "machine frobnicate",
  };
  for (const char* line : bad) {
    tztest::HostRun run = tztest::run_tzhost(std::string(line) + "\n");
    EXPECT_EQ(run.exit_code, 1) << line;
    EXPECT_NE(run.err.find("usage:"), std::string::npos) << line << "\n" << run.err;
  }
}

TEST(MachineCommand, HelpNamesEveryKeyOnce) {
  if (!have_tzhost()) GTEST_SKIP() << "tzhost not built";
  tztest::HostRun run = tztest::run_tzhost("machine help\n");
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  // The text "machine machine" would mean a key was printed with its prefix twice.
  EXPECT_EQ(run.err.find("machine machine"), std::string::npos) << run.err;
  for (const char* key : {"  machine file ", "  machine env ", "  machine online 0|1", "  machine locale [NAME]"})
    EXPECT_NE(run.err.find(key), std::string::npos) << key << "\n" << run.err;
}

}  // namespace
}  // namespace tzplatform
