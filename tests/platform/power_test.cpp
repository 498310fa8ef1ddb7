// The power reads behind the start-up cautions: the exact setting GUIDs,
// AC and DC values, absent settings and injected failures.
#include <cstdio>

#include "machine_fixture.h"

namespace tzplatform {
namespace {

// Parses GUID text in the 8-4-4-4-12 hex layout. The first three groups fill Data1 to Data3. The
// last two groups are read two hex digits at a time into the eight Data4 bytes, in order; for
// example, a tail of "0102-030405060708" gives Data4 bytes 01 through 08.
GUID guid(const char* s) {
  unsigned d1, d2, d3, b[8];
  sscanf(s, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
         &b[6], &b[7]);
  // sscanf reads every group into a 32-bit unsigned, so Data2 and Data3 are narrowed to 16 bits
  // here. Data4 starts zeroed and is filled by the loop below.
  GUID g{d1, static_cast<uint16_t>(d2), static_cast<uint16_t>(d3), {}};
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b[i]);
  return g;
}

// One power setting as these tests address it. The name is the key that set_power_setting takes
// and is also printed when an expectation fails. The two GUID strings are what read() parses.
struct Setting {
  const char* name;
  const char* subgroup;
  const char* setting;
};

// The tests index this table by position. Entries 0 to 4 must be present with values on the
// default machine, and entries 5 to 7 must be absent. The failure test turns entry 2 into an error
// and entry 0 into an absent setting.
const Setting kSettings[] = {
    {"personality", "FEA3413E-7E05-4911-9A71-700331F1C294", "245D8541-3943-4422-B025-13A784F679B7"},
    {"usbsuspend", "2A737441-1930-4402-8D77-B2BEBBA308A3", "48E6B7A6-50F5-4782-A5D4-53BB8F07E226"},
    {"linkstate", "501A4D13-42AF-4429-9FD1-A8218C268E20", "EE12F906-D277-404B-B6DA-E5FA1A576DF5"},
    {"minprocessor", "54533251-82BE-4824-96C1-47B60B740D00", "893DEE8E-2BEF-41E0-89C6-B55D0929964C"},
    {"maxprocessor", "54533251-82BE-4824-96C1-47B60B740D00", "BC5038F7-23E0-4960-96DA-33ABAF5935EC"},
    {"intelgraphics", "44F3BECA-A7C0-460E-9DF2-BB8B99E0CBA6", "3619C3F2-AFB2-4AFC-B0E9-E7FEF372DE36"},
    {"nvidia1", "7516B95F-F776-4464-8C53-06167F40CC99", "89CC76A4-F226-4D4B-A040-6E9A1DA9B882"},
    {"nvidia2", "528259F7-7BAE-4F30-8321-8AFA6E155C4C", "332F614F-C023-47BD-A74D-324C7FE0AE2B"},
};

class PowerTest : public MachineTest {
 protected:
  // Reads one setting's AC or DC value index under the fixed scheme GUID, always with a null root
  // key. It returns the read's DWORD status unchanged, so callers compare it against 0 or an error
  // code directly.
  DWORD read(const Setting& s, bool ac, DWORD& value) {
    GUID scheme = guid("8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C");
    GUID sub = guid(s.subgroup), set = guid(s.setting);
    return ac ? PowerReadACValueIndex(nullptr, &scheme, &sub, &set, &value)
              : PowerReadDCValueIndex(nullptr, &scheme, &sub, &set, &value);
  }
};

// Checks the machine as MachineTest opens it by default. The access check passes, AoAc is off, the
// machine is on AC with no status flag, and the version is 10 at build 19045.
TEST_F(PowerTest, HealthyMachineNeedsNoCaution) {
  EXPECT_EQ(PowerSettingAccessCheck(ACCESS_ACTIVE_SCHEME, nullptr), 0u);
  SYSTEM_POWER_CAPABILITIES caps;
  EXPECT_EQ(CallNtPowerInformation(SystemPowerCapabilities, nullptr, 0, &caps, sizeof caps), 0);
  EXPECT_FALSE(caps.AoAc);
  SYSTEM_POWER_STATUS status;
  ASSERT_TRUE(GetSystemPowerStatus(&status));
  EXPECT_EQ(status.ACLineStatus, 1);
  EXPECT_EQ(status.SystemStatusFlag, 0);
  RTL_OSVERSIONINFOW os{};
  os.dwOSVersionInfoSize = sizeof os;
  ASSERT_EQ(RtlGetVersion(&os), 0);
  EXPECT_EQ(os.dwMajorVersion, 10u);
  EXPECT_EQ(os.dwBuildNumber, 19045u);

  // Expected AC indices for kSettings[0..4] in table order: personality 1, usbsuspend 0, linkstate
  // 0, minprocessor 100 and maxprocessor 100.
  const DWORD want[] = {1, 0, 0, 100, 100};
  for (int i = 0; i < 5; ++i) {
    // v is preset to a value none of the expected ones share. A read that reports success without
    // storing a value then fails the comparison.
    DWORD v = 12345;
    EXPECT_EQ(read(kSettings[i], true, v), 0u) << kSettings[i].name;
    EXPECT_EQ(v, want[i]) << kSettings[i].name;
  }
  // Entries 5 to 7 are absent by default, so only the status is checked and v is left
  // uninitialised.
  for (int i = 5; i < 8; ++i) {
    DWORD v;
    EXPECT_EQ(read(kSettings[i], true, v), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << kSettings[i].name;
  }
}

// PowerGetActiveScheme must hand back a block that tzsim counts as local memory. The tally rises
// by exactly one, and LocalFree takes it back to where it was; LocalFree answering nullptr means
// the free succeeded.
TEST_F(PowerTest, ActiveSchemeIsALocalBlock) {
  size_t before = tzsim::localmem_outstanding();
  GUID* scheme = nullptr;
  ASSERT_EQ(PowerGetActiveScheme(nullptr, &scheme), 0u);
  ASSERT_NE(scheme, nullptr);
  EXPECT_EQ(tzsim::localmem_outstanding(), before + 1);
  EXPECT_EQ(LocalFree(scheme), nullptr);
  EXPECT_EQ(tzsim::localmem_outstanding(), before);
}

// Each setting gets its own AC value 10+i and DC value 20+i. For example, maxprocessor (i = 4)
// must read 14 on AC and 24 on DC. A lookup that mixed settings, or mixed AC with DC, would return
// a neighbour's number.
TEST_F(PowerTest, EverySettingReadsItsOwnAcAndDcValues) {
  for (size_t i = 0; i < 8; ++i)
    ASSERT_TRUE(tzsim::set_power_setting(kSettings[i].name, tzsim::SettingMode::Value, 10 + i, 20 + i));
  for (size_t i = 0; i < 8; ++i) {
    DWORD ac = 0, dc = 0;
    EXPECT_EQ(read(kSettings[i], true, ac), 0u);
    EXPECT_EQ(read(kSettings[i], false, dc), 0u);
    EXPECT_EQ(ac, 10 + i) << kSettings[i].name;
    EXPECT_EQ(dc, 20 + i) << kSettings[i].name;
  }
  // The right setting under another subgroup is no setting at all.
  GUID scheme = guid("8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C");
  // Pairs personality's subgroup with usbsuspend's setting GUID, so the lookup must key on the
  // pair of GUIDs and not on the setting GUID alone.
  GUID wrong = guid(kSettings[0].subgroup), set = guid(kSettings[1].setting);
  DWORD v;
  EXPECT_EQ(PowerReadACValueIndex(nullptr, &scheme, &wrong, &set, &v), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Error mode makes both AC and DC reads return the given code. Absent mode makes a default-present
// setting read as ERROR_FILE_NOT_FOUND. A name missing from the table is refused with false.
TEST_F(PowerTest, InjectedFailuresAnswerWithTheirCodes) {
  ASSERT_TRUE(tzsim::set_power_setting("linkstate", tzsim::SettingMode::Error, 0, 0, ERROR_ACCESS_DENIED));
  ASSERT_TRUE(tzsim::set_power_setting("personality", tzsim::SettingMode::Absent, 0, 0));
  DWORD v;
  EXPECT_EQ(read(kSettings[2], true, v), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read(kSettings[2], false, v), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read(kSettings[0], true, v), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(tzsim::set_power_setting("nosuchsetting", tzsim::SettingMode::Absent, 0, 0));

  // Each non-setting call is failed by name and then reports its code in its own way. The DWORD
  // calls return it, CallNtPowerInformation returns it as its status, and GetSystemPowerStatus
  // returns FALSE with the code left in GetLastError. PowerGetActiveScheme returns it and leaves
  // the out pointer null.
  ASSERT_TRUE(tzsim::set_power_call_failure("accesscheck", 5));
  ASSERT_TRUE(tzsim::set_power_call_failure("capabilities", 0xC0000022u));
  ASSERT_TRUE(tzsim::set_power_call_failure("status", 31));
  ASSERT_TRUE(tzsim::set_power_call_failure("scheme", 2));
  EXPECT_EQ(PowerSettingAccessCheck(ACCESS_ACTIVE_SCHEME, nullptr), 5u);
  SYSTEM_POWER_CAPABILITIES caps;
  EXPECT_EQ(static_cast<uint32_t>(CallNtPowerInformation(SystemPowerCapabilities, nullptr, 0, &caps, sizeof caps)),
            0xC0000022u);
  SYSTEM_POWER_STATUS status;
  EXPECT_FALSE(GetSystemPowerStatus(&status));
  EXPECT_EQ(GetLastError(), 31u);
  GUID* scheme = nullptr;
  EXPECT_EQ(PowerGetActiveScheme(nullptr, &scheme), 2u);
  EXPECT_EQ(scheme, nullptr);

  // Once set_os_version_fails(true) is in place, RtlGetVersion fails. The call to set_os_version
  // after it is followed by a successful read, so setting a version also ends the injected
  // failure.
  tzsim::set_os_version_fails(true);
  RTL_OSVERSIONINFOW os{};
  os.dwOSVersionInfoSize = sizeof os;
  EXPECT_NE(RtlGetVersion(&os), 0);
  tzsim::set_os_version(6, 3, 9600);
  EXPECT_EQ(RtlGetVersion(&os), 0);
  EXPECT_EQ(os.dwMajorVersion, 6u);
  // A version is set and valid at this point, so the non-zero status comes from the size check
  // alone.
  os.dwOSVersionInfoSize = 4;  // a record the caller did not size
  EXPECT_NE(RtlGetVersion(&os), 0);
}

TEST_F(PowerTest, BatteryStateAndModernStandby) {
  tzsim::set_ac_line_status(0);
  tzsim::set_battery_saver(true);
  tzsim::set_aoac(true);
  SYSTEM_POWER_STATUS status;
  ASSERT_TRUE(GetSystemPowerStatus(&status));
  EXPECT_EQ(status.ACLineStatus, 0);
  EXPECT_EQ(status.SystemStatusFlag, 1);
  SYSTEM_POWER_CAPABILITIES caps;
  ASSERT_EQ(CallNtPowerInformation(SystemPowerCapabilities, nullptr, 0, &caps, sizeof caps), 0);
  EXPECT_TRUE(caps.AoAc);
  // Opening the machine again brings the defaults back.
  ASSERT_TRUE(tzsim::machine_open(dir_.path()));
  ASSERT_TRUE(GetSystemPowerStatus(&status));
  EXPECT_EQ(status.ACLineStatus, 1);
}

}  // namespace
}  // namespace tzplatform
