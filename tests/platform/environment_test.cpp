// ExpandEnvironmentStringsW: sizes in characters with the terminator, and
// names that are not set.
#include "machine_fixture.h"

namespace tzplatform {
namespace {

using EnvironmentTest = MachineTest;

std::string expand(const std::u16string& in) {
  char16_t buf[512];
  DWORD n = ExpandEnvironmentStringsW(in.c_str(), buf, 512);
  EXPECT_GT(n, 0u);
  EXPECT_EQ(n, N(buf).size() + 1);
  return N(buf);
}

TEST_F(EnvironmentTest, ExpandsKnownNamesIgnoringCaseAndKeepsTheRest) {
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
  for (const Case& c : cases) EXPECT_EQ(expand(c.in), c.out) << N(c.in);
  tzsim::set_environment("CommonProgramFiles", "D:\\Elsewhere");
  EXPECT_EQ(expand(u"%CommonProgramFiles%"), "D:\\Elsewhere");
  tzsim::unset_environment("commonprogramfiles");
  EXPECT_EQ(expand(u"%CommonProgramFiles%"), "%CommonProgramFiles%");
}

TEST_F(EnvironmentTest, ReportsTheSizeNeededWhenTheBufferIsShort) {
  const std::u16string in = u"%windir%\\x";  // "C:\Windows\x": 12 characters
  EXPECT_EQ(ExpandEnvironmentStringsW(in.c_str(), nullptr, 0), 13u);
  char16_t buf[13];
  std::fill(buf, buf + 13, u'#');
  EXPECT_EQ(ExpandEnvironmentStringsW(in.c_str(), buf, 12), 13u);
  EXPECT_EQ(buf[0], u'#');  // nothing written
  EXPECT_EQ(ExpandEnvironmentStringsW(in.c_str(), buf, 13), 13u);
  EXPECT_EQ(N(buf), "C:\\Windows\\x");
}

}  // namespace
}  // namespace tzplatform
