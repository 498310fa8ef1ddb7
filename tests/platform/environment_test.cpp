// ExpandEnvironmentStringsW and GetEnvironmentVariableW: sizes in characters
// with the terminator, names that are not set, and the process's variables
// the machine starts with.
#include "machine_fixture.h"

namespace tzplatform {
namespace {

using EnvironmentTest = MachineTest;

// ExpandEnvironmentStringsW returns the length in characters including the terminator, so on
// success it is one more than the expanded text. The expansion must fit in 512 characters.
std::string expand(const std::u16string& in) {
  char16_t buf[512];
  DWORD n = ExpandEnvironmentStringsW(in.c_str(), buf, 512);
  EXPECT_GT(n, 0u);
  EXPECT_EQ(n, N(buf).size() + 1);
  return N(buf);
}

TEST_F(EnvironmentTest, ExpandsKnownNamesIgnoringCaseAndKeepsTheRest) {
  // On 64-bit builds the common files folder is under Program Files; on 32-bit builds it is under
  // Program Files (x86).
  const std::string common = sizeof(void*) == 8 ? "C:\\Program Files\\Common Files"
                                                : "C:\\Program Files (x86)\\Common Files";
  struct Case {
    const char16_t* in;
    std::string out;
  } cases[] = {
      {u"%CommonProgramFiles%\\microsoft shared", common + "\\microsoft shared"},
      {u"%commonprogramfiles%", common},
      {u"%NOT_SET%\\x", "%NOT_SET%\\x"},
      {u"%NOT_SET%%windir%", "%NOT_SET%C:\\Windows"},
      {u"100% sure", "100% sure"},
      {u"%", "%"},
      {u"%%", "%%"},
      {u"", ""},
  };
  // Names that are not set keep their percent signs. In "%NOT_SET%%windir%", the closing percent
  // of NOT_SET is not reused, so windir still expands. A lone "%" or "%%" is copied as it stands.
  for (const Case& c : cases) EXPECT_EQ(expand(c.in), c.out) << N(c.in);
  tzsim::set_environment("CommonProgramFiles", "D:\\Elsewhere");
  EXPECT_EQ(expand(u"%CommonProgramFiles%"), "D:\\Elsewhere");
  // Unsetting the name in lower case removes the value that was set in mixed case, so names match
  // without regard to case.
  tzsim::unset_environment("commonprogramfiles");
  EXPECT_EQ(expand(u"%CommonProgramFiles%"), "%CommonProgramFiles%");
}

TEST_F(EnvironmentTest, ReportsTheSizeNeededWhenTheBufferIsShort) {
  const std::u16string in = u"%windir%\\x";  // "C:\Windows\x": 12 characters
  // Twelve characters plus the terminator need 13. With no buffer, the call reports only that
  // size.
  EXPECT_EQ(ExpandEnvironmentStringsW(in.c_str(), nullptr, 0), 13u);
  char16_t buf[13];
  std::fill(buf, buf + 13, u'#');
  // A buffer one character short gets the same 13 back and is left untouched.
  EXPECT_EQ(ExpandEnvironmentStringsW(in.c_str(), buf, 12), 13u);
  EXPECT_EQ(buf[0], u'#');  // nothing written
  EXPECT_EQ(ExpandEnvironmentStringsW(in.c_str(), buf, 13), 13u);
  EXPECT_EQ(N(buf), "C:\\Windows\\x");
}

TEST_F(EnvironmentTest, GetEnvironmentVariableSizesAndMissingNames) {
  char16_t buf[16];
  std::fill(buf, buf + 16, u'#');
  // "C:\Windows": 10 characters.
  EXPECT_EQ(GetEnvironmentVariableW(u"WINDIR", nullptr, 0), 11u);
  EXPECT_EQ(GetEnvironmentVariableW(u"WINDIR", buf, 10), 11u);
  EXPECT_EQ(buf[0], u'#');  // nothing written
  EXPECT_EQ(GetEnvironmentVariableW(u"WINDIR", buf, 11), 10u);
  EXPECT_EQ(N(buf), "C:\\Windows");

  // The last error is cleared first, so the not-found code below can only come from the call.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetEnvironmentVariableW(u"NOT_SET_HERE", buf, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  tzsim::set_environment("Empty", "");
  // ERROR_ACCESS_DENIED is set first, so ERROR_SUCCESS afterwards shows that the call itself
  // cleared it: the variable exists but is empty.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetEnvironmentVariableW(u"EMPTY", buf, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "set, but empty";
}

TEST_F(EnvironmentTest, MachineStartsWithTheProcessVariablesUnderItsOwn) {
  // The process variables are set before the machine opens and removed right after. The machine
  // keeps the values it copied at opening.
  setenv("TZ_PLATFORM_TEST_SEED", "from the process", 1);
  setenv("WINDIR", "/not/windows", 1);
  tztest::TempDir other;
  ASSERT_TRUE(tzsim::machine_open(other.path()));
  unsetenv("TZ_PLATFORM_TEST_SEED");
  unsetenv("WINDIR");
  EXPECT_EQ(tzsim::get_environment("tz_platform_test_seed"), "from the process");
  // The process's WINDIR is not used; the machine's own value is kept.
  EXPECT_EQ(tzsim::get_environment("windir"), "C:\\Windows") << "the machine's own wins";
  tzsim::unset_environment("TZ_PLATFORM_TEST_SEED");
  // A return of zero with no buffer means the name is gone, since a set variable needs at least 1
  // for its terminator.
  EXPECT_EQ(GetEnvironmentVariableW(u"TZ_PLATFORM_TEST_SEED", nullptr, 0), 0u);
}

}  // namespace
}  // namespace tzplatform
