// Power management and the operating-system version record.
#pragma once

#include "win/types.h"

// Filled by GetSystemPowerStatus. The byte fields hold codes, and 255 in ACLineStatus or
// BatteryLifePercent means unknown.
struct SYSTEM_POWER_STATUS {
  BYTE ACLineStatus;  // 0 offline, 1 online, 255 unknown
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE SystemStatusFlag;  // 1: battery saver on
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
};

struct BATTERY_REPORTING_SCALE {
  DWORD Granularity;
  DWORD Capacity;
};

enum SYSTEM_POWER_STATE {
  PowerSystemUnspecified = 0,
  PowerSystemWorking,
  PowerSystemSleeping1,
  PowerSystemSleeping2,
  PowerSystemSleeping3,
  PowerSystemHibernate,
  PowerSystemShutdown,
  PowerSystemMaximum
};

// CallNtPowerInformation fills this at level SystemPowerCapabilities. The field order and the
// spare bytes fix a layout that outputLength must cover, so fields may not be added or moved.
struct SYSTEM_POWER_CAPABILITIES {
  BOOLEAN PowerButtonPresent;
  BOOLEAN SleepButtonPresent;
  BOOLEAN LidPresent;
  BOOLEAN SystemS1;
  BOOLEAN SystemS2;
  BOOLEAN SystemS3;
  BOOLEAN SystemS4;
  BOOLEAN SystemS5;
  BOOLEAN HiberFilePresent;
  BOOLEAN FullWake;
  BOOLEAN VideoDimPresent;
  BOOLEAN ApmPresent;
  BOOLEAN UpsPresent;
  BOOLEAN ThermalControl;
  BOOLEAN ProcessorThrottle;
  BYTE ProcessorMinThrottle;
  BYTE ProcessorMaxThrottle;
  BOOLEAN FastSystemS4;
  BOOLEAN Hiberboot;
  BOOLEAN WakeAlarmPresent;
  BOOLEAN AoAc;  // modern standby
  BOOLEAN DiskSpinDown;
  BYTE HiberFileType;
  BOOLEAN AoAcConnectivitySupported;
  BYTE spare3[6];
  BOOLEAN SystemBatteriesPresent;
  BOOLEAN BatteriesAreShortTerm;
  BATTERY_REPORTING_SCALE BatteryScale[3];
  SYSTEM_POWER_STATE AcOnLineWake;
  SYSTEM_POWER_STATE SoftLidWake;
  SYSTEM_POWER_STATE RtcWake;
  SYSTEM_POWER_STATE MinDeviceWakeState;
  SYSTEM_POWER_STATE DefaultLowLatencyWake;
};

// Only level 4 is declared, the one that fills SYSTEM_POWER_CAPABILITIES.
enum POWER_INFORMATION_LEVEL { SystemPowerCapabilities = 4 };

// Indexes 0 and 1 name the plugged-in (AC) and battery (DC) value of a setting, and 19 asks about
// the active scheme.
enum POWER_DATA_ACCESSOR { ACCESS_AC_POWER_SETTING_INDEX = 0, ACCESS_DC_POWER_SETTING_INDEX = 1, ACCESS_ACTIVE_SCHEME = 19 };

// RtlGetVersion reads dwOSVersionInfoSize first, so the caller sets it to the sizeof of the record
// it passes, this one or the extended one, before the call.
struct RTL_OSVERSIONINFOW {
  ULONG dwOSVersionInfoSize;
  ULONG dwMajorVersion;
  ULONG dwMinorVersion;
  ULONG dwBuildNumber;
  ULONG dwPlatformId;
  WCHAR szCSDVersion[128];
};
typedef RTL_OSVERSIONINFOW* PRTL_OSVERSIONINFOW;

// RtlGetVersion reports success as an NTSTATUS of 0, not as an HRESULT.
#define STATUS_SUCCESS ((NTSTATUS)0)

extern "C" {
DWORD PowerSettingAccessCheck(POWER_DATA_ACCESSOR accessFlags, const GUID* powerGuid);
// Returns 0 on success. outputLength is the byte size of the output record, for example
// sizeof(SYSTEM_POWER_CAPABILITIES) at level 4.
LONG CallNtPowerInformation(POWER_INFORMATION_LEVEL level, PVOID input, ULONG inputLength,
                            PVOID output, ULONG outputLength);
BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status);
// Returns 0 (ERROR_SUCCESS) on success. *activePolicyGuid then points to memory the callee
// allocated, which the caller frees with LocalFree.
DWORD PowerGetActiveScheme(HKEY userRootPowerKey, GUID** activePolicyGuid);
// Reads one setting's index in a scheme for AC power (here) or DC power (below) into the last
// argument, returning 0 on success.
DWORD PowerReadACValueIndex(HKEY rootPowerKey, const GUID* schemeGuid, const GUID* subGroupOfPowerSettingsGuid,
                            const GUID* powerSettingGuid, DWORD* acValueIndex);
DWORD PowerReadDCValueIndex(HKEY rootPowerKey, const GUID* schemeGuid, const GUID* subGroupOfPowerSettingsGuid,
                            const GUID* powerSettingGuid, DWORD* dcValueIndex);
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW versionInformation);
}
