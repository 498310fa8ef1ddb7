// File version resources.
#pragma once

#include "win/types.h"

// A VS_FIXEDFILEINFO block from VerQueryValueW holds this value in dwSignature. Any other value
// means the block is not that record.
#define VS_FFI_SIGNATURE 0xFEEF04BDu

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  // Each DWORD packs two 16-bit parts, higher in HIWORD: MS 0x00020001 with LS 0x00030004 reads as
  // 2.1.3.4.
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

extern "C" {
DWORD GetFileVersionInfoSizeW(LPCWSTR filename, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR filename, DWORD handle, DWORD len, LPVOID data);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* len);
}
