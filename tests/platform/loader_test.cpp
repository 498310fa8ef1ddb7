// Library loading: the search order, module names, reference counts and the
// system modules that the error texts come from.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>

#include "machine_fixture.h"

namespace tzplatform {
namespace {

// Machine fixture. file_name converts the module path with N and yields an empty string when
// GetModuleFileNameW returns 0, as it does for a freed handle.
class LoaderTest : public MachineTest {
 protected:
  std::string file_name(HMODULE module) {
    char16_t buf[1024];
    DWORD n = GetModuleFileNameW(module, buf, 1024);
    return n ? N(buf) : std::string();
  }
};

// Each pass loads both spellings, checks which copy was found and frees it, then deletes that copy
// so the next pass finds the next place. Once all three copies are gone, the load fails with
// ERROR_MOD_NOT_FOUND.
TEST_F(LoaderTest, SearchGoesDllFolderThenHostFolderThenSystem32) {
  const std::string dll_folder = tzsim::external_folder();
  const std::string places[] = {dll_folder + "\\Probe.dll", tzsim::host_program_folder() + "\\Probe.dll",
                                tzsim::system32_folder() + "\\Probe.dll"};
  for (const auto& p : places) ASSERT_TRUE(tzsim::write_versioned_file(p, {1, 0, 0, 0}));
  std::u16string folder = W(dll_folder);
  // Makes the external's folder the DLL directory, which the search tries first.
  ASSERT_TRUE(SetDllDirectoryW(folder.c_str()));

  for (const auto& expected : places) {
    // Any case, with or without the extension.
    for (const char16_t* name : {u"Probe.dll", u"PROBE"}) {
      HMODULE m = LoadLibraryExW(name, nullptr, DONT_RESOLVE_DLL_REFERENCES);
      ASSERT_NE(m, nullptr) << expected;
      EXPECT_EQ(file_name(m), expected);
      EXPECT_TRUE(FreeLibrary(m));
    }
    ASSERT_TRUE(tzsim::remove_file(expected));
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExW(u"Probe.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(LoaderTest, WithoutADllFolderTheHostFolderComesFirst) {
  ASSERT_TRUE(tzsim::write_versioned_file(tzsim::host_program_folder() + "\\Kinect20.dll", {9, 0, 0, 0}));
  HMODULE m = LoadLibraryExW(u"Kinect20.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(file_name(m), tzsim::host_program_folder() + "\\Kinect20.dll");
  FreeLibrary(m);
  // buf starts as 'x', so reading 0 afterwards proves the call wrote an empty string.
  char16_t buf[8] = {u'x'};
  EXPECT_EQ(GetDllDirectoryW(8, buf), 0u);
  EXPECT_EQ(buf[0], 0);
}

// A missing absolute path fails. A lower-case absolute path resolves, and its name is reported in
// the file's own case.
TEST_F(LoaderTest, MissingFilesAndAbsolutePaths) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExW(u"C:\\Nowhere\\Kinect20.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // An absolute path is taken as given, in any case, not searched.
  HMODULE m = LoadLibraryExW(u"c:\\windows\\SYSTEM32\\kinect20.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(file_name(m), "C:\\Windows\\System32\\Kinect20.dll");
  FreeLibrary(m);
}

TEST_F(LoaderTest, ModuleFileNameTruncatesLikeWindows) {
  HMODULE m = LoadLibraryExW(u"Kinect20.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(m, nullptr);
  char16_t buf[5];
  SetLastError(0);
  // With room for 5 units the call returns 5, sets ERROR_INSUFFICIENT_BUFFER and keeps 4
  // characters plus the terminator.
  EXPECT_EQ(GetModuleFileNameW(m, buf, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(N(buf), "C:\\W");
  FreeLibrary(m);
}

// Two loads return one handle holding two references. Two frees succeed and a third fails, after
// which the stale handle has no file name and is not found by name.
TEST_F(LoaderTest, ReferencesAreCountedAndStaleHandlesRefused) {
  HMODULE a = LoadLibraryExW(u"Kinect20.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
  HMODULE b = LoadLibraryExW(u"Kinect20.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_FALSE(file_name(a).empty());  // one reference left
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(file_name(a), "");
  HMODULE found = nullptr;
  EXPECT_FALSE(GetModuleHandleExA(0, "Kinect20.dll", &found));
  EXPECT_EQ(found, nullptr);
}

// A module mapped with DONT_RESOLVE_DLL_REFERENCES and a written fixture expose no procedures. A
// symlink under System32 to the real library holding cos, found with dladdr, loads by name without
// an extension and resolves its symbols.
TEST_F(LoaderTest, OnlySharedObjectsHaveCode) {
  // A mapped module and a fixture loaded for execution have no procedures.
  HMODULE data = LoadLibraryExW(u"Kinect20.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GetProcAddress(data, "GetDefaultKinectSensor"), nullptr);
  FreeLibrary(data);
  std::u16string folder = W(tzsim::external_folder());
  ASSERT_TRUE(SetDllDirectoryW(folder.c_str()));
  ASSERT_TRUE(tzsim::write_versioned_file("Kinect20.Face.dll", {2, 0, 1410, 19000}));
  HMODULE fixture = LoadLibraryA("Kinect20.Face.dll");
  ASSERT_NE(fixture, nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(fixture, "CreateFaceFrameSource"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  FreeLibrary(fixture);

  // A real shared object placed in the machine is opened and its symbols found.
  Dl_info info;
  double (*cosine)(double) = std::cos;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(cosine), &info), 0);
  std::string link = tzsim::to_unix_path(tzsim::system32_folder() + "\\RealMath.dll");
  ASSERT_EQ(symlink(info.dli_fname, link.c_str()), 0);
  HMODULE code = LoadLibraryW(u"RealMath");
  ASSERT_NE(code, nullptr) << tzsim::last_load_error();
  void* sym = GetProcAddress(code, "cos");
  EXPECT_NE(sym, nullptr);
  EXPECT_EQ(GetProcAddress(code, "no_such_function_here"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(code));
}

// wininet stays loaded after a balanced free. winhttp is absent until set_system_module_loaded
// marks it loaded, and UNCHANGED_REFCOUNT takes no reference, so it needs no FreeLibrary. After
// both wininet references are freed it is no longer found.
TEST_F(LoaderTest, SystemModulesAreFoundOnlyWhileLoaded) {
  HMODULE m = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(0, "wininet.dll", &m));  // imported by the external
  EXPECT_EQ(file_name(m), "C:\\Windows\\System32\\wininet.dll");
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_TRUE(GetModuleHandleExA(0, "WININET", &m));  // still loaded after a balanced free
  FreeLibrary(m);

  SetLastError(0);
  EXPECT_FALSE(GetModuleHandleExA(0, "winhttp.dll", &m));
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  tzsim::set_system_module_loaded("winhttp.dll", true);
  tzsim::set_system_module_loaded("wininet.dll", false);
  EXPECT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, "winhttp.dll", &m));
  EXPECT_FALSE(GetModuleHandleExA(0, "wininet.dll", &m));

  // Loading a system library by name always finds it, whatever the DLL folder.
  HMODULE loaded = LoadLibraryA("wininet.dll");
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(GetModuleHandleExA(0, "wininet.dll", &m));
  FreeLibrary(m);
  FreeLibrary(loaded);
  EXPECT_FALSE(GetModuleHandleExA(0, "wininet.dll", &m));
}

TEST_F(LoaderTest, DllDirectoryReportsItsSize) {
  ASSERT_TRUE(SetDllDirectoryW(u"C:\\Folder"));
  char16_t small[4];
  // "C:\Folder" has 9 characters, so a 4-unit buffer gets the needed size of 10. A buffer that is
  // large enough gets 9, without the terminator, and a null folder clears the setting.
  EXPECT_EQ(GetDllDirectoryW(4, small), 10u);  // characters needed, with the terminator
  char16_t buf[16];
  EXPECT_EQ(GetDllDirectoryW(16, buf), 9u);
  EXPECT_EQ(N(buf), "C:\\Folder");
  ASSERT_TRUE(SetDllDirectoryW(nullptr));
  EXPECT_EQ(GetDllDirectoryW(16, buf), 0u);
}

}  // namespace
}  // namespace tzplatform
