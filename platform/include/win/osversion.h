// The extended operating-system version record that RtlGetVersion fills
// when its size field says so.
#pragma once

#include "win/types.h"

struct RTL_OSVERSIONINFOEXW {
  ULONG dwOSVersionInfoSize;
  ULONG dwMajorVersion;
  ULONG dwMinorVersion;
  ULONG dwBuildNumber;
  ULONG dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
typedef RTL_OSVERSIONINFOEXW OSVERSIONINFOEXW;
