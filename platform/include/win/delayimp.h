// The delay-load helper's hook interface.
#pragma once

#include "win/types.h"

enum {
  dliStartProcessing = 0,
  dliNotePreLoadLibrary = 1,
  dliNotePreGetProcAddress = 2,
  dliFailLoadLib = 3,
  dliFailGetProc = 4,
  dliNoteEndProcessing = 5
};

struct DelayLoadProc {
  BOOL fImportByName;
  union {
    LPCSTR szProcName;
    DWORD dwOrdinal;
  };
};

struct DelayLoadInfo {
  DWORD cb;
  const void* pidd;
  void** ppfn;
  LPCSTR szDll;
  DelayLoadProc dlp;
  HMODULE hmodCur;
  void* pfnCur;
  DWORD dwLastError;
};

typedef void* (WINAPI* PfnDliHook)(unsigned dliNotify, DelayLoadInfo* pdli);

// Defined by the module that uses delay loading.
extern "C" const PfnDliHook __pfnDliFailureHook2;

// Loads a delay-loaded library the way the helper does on first use: by its
// name through the DLL search order, then through the failure hook.
extern "C" HMODULE tz_delay_load_library(LPCSTR dllName);

// Unloads a delay-loaded library by the name it is imported under and
// unbinds every entry point bound into it, so that the next call loads and
// binds afresh. FALSE when that library is not loaded (nothing happens).
extern "C" BOOL WINAPI __FUnloadDelayLoadedDLL2(LPCSTR dllName);
