// The start-up helpers on a simulated machine: version probing, Windows
// error texts and the face runtime's fallback name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/build_config.h"
#include "object/startup.h"
#include "tzhost_run.h"
#include "tzsim/machine.h"

namespace {

// Each test starts on a fresh simulated machine rooted in its own temporary folder; SetUp aborts
// the test if that machine cannot be opened.
class StartupChecks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tzsim::machine_open(dir_.path())); }
  // Every test sees the same defaults: SetDllDirectoryW(nullptr) restores the normal DLL search,
  // and the module flags go back to wininet loaded and winhttp not, so the error texts in one test
  // don't depend on another test.
  void TearDown() override {
    SetDllDirectoryW(nullptr);
    tzsim::set_system_module_loaded("wininet.dll", true);
    tzsim::set_system_module_loaded("winhttp.dll", false);
  }
  tztest::TempDir dir_;
};

// One row of the version table: the file state to create and the result expected against the
// minimum 2.0.1410.18000.
struct VersionCase {
  const char* version;  // nullptr: no file; "": a file without a version block
  HRESULT expected;
};

// The rows sit on both sides of the minimum. 2.0.1410.17999 is one revision short, and
// 2.0.1409.65535 is a build short with the largest revision, so the comparison is expected to
// order major, minor, build and revision in that order. 65535.0.0.0 passes on its major alone.
TEST_F(StartupChecks, CheckDllVersionTable) {
  const VersionCase cases[] = {
      {"2.0.1410.17999", static_cast<HRESULT>(0x80070666)},
      {"2.0.1410.18000", S_OK},
      {"2.1.0.0", S_OK},
      {"2.0.1409.65535", static_cast<HRESULT>(0x80070666)},
      {"65535.0.0.0", S_OK},
      {"", E_FAIL},
      {nullptr, E_FAIL},
  };
  for (const VersionCase& c : cases) {
    const std::string label = c.version ? c.version : "(missing)";
    // The three branches make a missing file, a file with no version block, and a file carrying
    // exactly the row's version.
    if (!c.version) {
      tzsim::remove_file("Kinect20.dll");
    } else if (!*c.version) {
      ASSERT_TRUE(tzsim::write_unversioned_file(tzsim::runtime_file_path("Kinect20.dll")));
    } else {
      tzsim::FileVersion v;
      // Each field is parsed as an unsigned short; requiring four conversions stops a malformed
      // row before the call.
      ASSERT_EQ(std::sscanf(c.version, "%hu.%hu.%hu.%hu", &v.major, &v.minor, &v.build, &v.revision), 4);
      ASSERT_TRUE(tzsim::write_versioned_file("Kinect20.dll", v));
    }
    // The words start at -1, so a call that writes nothing can be told apart from one that does.
    int32_t words[4] = {-1, -1, -1, -1};
    EXPECT_EQ(check_dll_version(u"Kinect20.dll", 2, 0, 1410, 18000, words), c.expected) << label;
    // On E_FAIL the words must stay untouched. Otherwise they are printed back as dotted text and
    // must equal the file's version, so they are filled in even for the below-minimum rows.
    if (c.expected == E_FAIL) {
      for (int32_t w : words) EXPECT_EQ(w, -1) << label << ": failure must leave the words alone";
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "%d.%d.%d.%d", words[0], words[1], words[2], words[3]);
      EXPECT_STREQ(text, c.version);
    }
  }
}

// The first path can only resolve once %CommonProgramFiles% is expanded; an unset variable yields
// E_FAIL. Both calls pass a null words pointer.
TEST_F(StartupChecks, CheckDllVersionExpandsEnvironmentAndAcceptsNullWords) {
  EXPECT_EQ(check_dll_version(u"%CommonProgramFiles%\\microsoft shared\\Speech\\Platform\\v11.0\\mssps.dll", 11, 0,
                              14405, 0, nullptr),
            S_OK);
  EXPECT_EQ(check_dll_version(u"%NoSuchVariable%\\mssps.dll", 11, 0, 14405, 0, nullptr), E_FAIL);
}

// A 3000-character variable makes the expanded path too long, so the call must fail and leave the
// words as they were.
TEST_F(StartupChecks, CheckDllVersionRefusesAPathLongerThanItsBuffer) {
  tzsim::set_environment("LONGFOLDER", std::string(3000, 'a'));
  int32_t words[4] = {-1, -1, -1, -1};
  EXPECT_EQ(check_dll_version(u"%LONGFOLDER%\\Kinect20.dll", 0, 0, 0, 0, words), E_FAIL);
  EXPECT_EQ(words[0], -1);
}

// The bare name is not found in the patch folder until that folder becomes the DLL directory;
// after that, the same call succeeds. TearDown clears the directory again.
TEST_F(StartupChecks, CheckDllVersionSearchesTheDllFolderFirst) {
  // A face runtime only in a folder of the patch's: found once that folder is the DLL folder.
  const std::string folder = tzsim::to_windows_path(dir_.path()) + "\\patchfolder";
  ASSERT_TRUE(tzsim::write_versioned_file(folder + "\\Kinect20.Face.x64.dll", {2, 0, 1410, 19000}));
  EXPECT_EQ(check_dll_version(u"Kinect20.Face.x64.dll", 2, 0, 1410, 19000, nullptr), E_FAIL);
  std::u16string wide(folder.begin(), folder.end());
  ASSERT_TRUE(SetDllDirectoryW(wide.c_str()));
  EXPECT_EQ(check_dll_version(u"Kinect20.Face.x64.dll", 2, 0, 1410, 19000, nullptr), S_OK);
}

// Code 5 comes from the system table with its trailing CRLF kept. Codes with no text, such as
// 4294967295 and 987654, give only "error N". Code 12002 has text only while wininet, or failing
// that winhttp, is loaded.
TEST_F(StartupChecks, FormatWin32ErrorUsesTheSystemThenLoadedLibraries) {
  EXPECT_EQ(format_win32_error(5), "error 5=Access is denied.\r\n");
  EXPECT_EQ(format_win32_error(4294967295u), "error 4294967295");
  EXPECT_EQ(format_win32_error(987654), "error 987654");

  tzsim::set_system_module_loaded("wininet.dll", true);
  EXPECT_EQ(format_win32_error(12002), "error 12002=The operation timed out\r\n");
  tzsim::set_system_module_loaded("wininet.dll", false);
  EXPECT_EQ(format_win32_error(12002), "error 12002");
  tzsim::set_system_module_loaded("winhttp.dll", true);
  EXPECT_NE(format_win32_error(12002).find("error 12002="), std::string::npos) << "winhttp's table is the last resort";
}

// Once the power settings are unreadable, the call must throw std::runtime_error with exactly this
// message; the zeroed GUIDs are never examined.
TEST_F(StartupChecks, ReadPowerSettingThrowsWhenSettingsAreUnreadable) {
  g_powerSettingsReadable = false;
  GUID any = {};
  try {
    read_power_setting(&any, &any, 7);
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unable to read your computer's power settings");
  }
}

// The hook returns a module only for dliFailLoadLib on the face runtime name, compared without
// case, and only once the fallback file exists in the DLL directory. Other notifications, other
// DLL names and a null info all give nullptr.
TEST_F(StartupChecks, DelayLoadHookOnlyServesTheFaceRuntime) {
  DelayLoadInfo info = {};
  info.cb = sizeof(info);
  info.szDll = "kinect20.FACE.dll";  // names compare without case

  // Without the fallback file the hook has nothing to give.
  tzsim::remove_file(TZ_FACE_FALLBACK_DLL);
  EXPECT_EQ(delay_load_failure_hook(dliFailLoadLib, &info), nullptr);

  ASSERT_TRUE(tzsim::write_versioned_file(TZ_FACE_FALLBACK_DLL, {2, 0, 1410, 19000}));
  const std::string folder = tzsim::external_folder();
  std::u16string wide(folder.begin(), folder.end());
  ASSERT_TRUE(SetDllDirectoryW(wide.c_str()));
  void* module = delay_load_failure_hook(dliFailLoadLib, &info);
  EXPECT_NE(module, nullptr);
  // The module the hook loaded is freed so its reference doesn't outlive the test.
  if (module) FreeLibrary(static_cast<HMODULE>(module));

  EXPECT_EQ(delay_load_failure_hook(dliFailGetProc, &info), nullptr);
  EXPECT_EQ(delay_load_failure_hook(dliNotePreLoadLibrary, &info), nullptr);
  info.szDll = "Kinect20.dll";
  EXPECT_EQ(delay_load_failure_hook(dliFailLoadLib, &info), nullptr);
  EXPECT_EQ(delay_load_failure_hook(dliFailLoadLib, nullptr), nullptr);
}

}  // namespace
