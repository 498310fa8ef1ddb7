// The delay-load helper's library step: load by name through the DLL search
// order and, when that fails, ask the module's failure hook. A module that
// sets no hook gets the helper's own failure (a null module here).
#include "tz_windows.h"
#include "win/delayimp.h"

extern "C" const PfnDliHook __pfnDliFailureHook2 __attribute__((weak, visibility("hidden")));

extern "C" HMODULE tz_delay_load_library(LPCSTR dllName) {
  HMODULE module = LoadLibraryA(dllName);
  if (module) return module;
  DelayLoadInfo info{};
  info.cb = sizeof info;
  info.szDll = dllName;
  info.dlp.fImportByName = TRUE;
  info.dlp.szProcName = nullptr;
  info.dwLastError = GetLastError();
  if (&__pfnDliFailureHook2 == nullptr || __pfnDliFailureHook2 == nullptr) return nullptr;
  return static_cast<HMODULE>(__pfnDliFailureHook2(dliFailLoadLib, &info));
}
