// The shell's known folders.
#pragma once

#include "win/types.h"

typedef GUID KNOWNFOLDERID;
typedef const KNOWNFOLDERID& REFKNOWNFOLDERID;

#define KF_FLAG_DEFAULT 0x00000000

// {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}: the user's local application data.
extern "C" const KNOWNFOLDERID FOLDERID_LocalAppData;

extern "C" {
// On success *path holds a folder path without a trailing backslash, to be
// freed with CoTaskMemFree; on failure *path is null.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path);
}
