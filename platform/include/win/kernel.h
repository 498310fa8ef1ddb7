// Library loading, module names, environment, errors and local memory.
#pragma once

#include "win/types.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002

// With FROM_ADDRESS, GetModuleHandleExA reads the name argument as an address inside the module.
// With UNCHANGED_REFCOUNT, the handle comes back without a reference that the caller must free.
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// These flags are bits to be combined with |. With ALLOCATE_BUFFER, FormatMessageA takes its
// buffer argument as a pointer to an LPSTR that receives a LocalAlloc'd string, to be freed with
// LocalFree.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define ERROR_ENVVAR_NOT_FOUND 203L

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
// LPTR is 0x0000 | 0x0040 = 0x0040: fixed memory filled with zeros, so LocalAlloc's result is the
// pointer itself.
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
// The sublanguage sits from bit 10 up and the primary language below it, so
// MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT) is (1 << 10) | 0 = 0x0400.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))

extern "C" {
BOOL DisableThreadLibraryCalls(HMODULE module);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR filename, DWORD size);
BOOL SetDllDirectoryW(LPCWSTR path);
DWORD GetDllDirectoryW(DWORD length, LPWSTR buffer);
HMODULE LoadLibraryExW(LPCWSTR filename, HANDLE reserved, DWORD flags);
HMODULE LoadLibraryW(LPCWSTR filename);
HMODULE LoadLibraryA(LPCSTR filename);
BOOL FreeLibrary(HMODULE module);
BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module);
void* GetProcAddress(HMODULE module, LPCSTR name);
DWORD ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD size);
// Returns the length without the null when it fits, or the size needed with the null when the
// buffer is too small. Returns 0 with ERROR_ENVVAR_NOT_FOUND for a missing name.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
DWORD GetLastError(void);
void SetLastError(DWORD code);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, void* arguments);
HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL mem);
int lstrcmpiA(LPCSTR a, LPCSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
void Sleep(DWORD milliseconds);
DWORD GetTickCount(void);
ULONGLONG GetTickCount64(void);
}
