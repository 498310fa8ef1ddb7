// The shell's known folders. Only the user's LocalAppData is known here.
#include <cstring>

#include "../sim/sim_internal.h"
#include "../sim/user_state.h"
#include "tz_windows.h"

extern "C" const KNOWNFOLDERID FOLDERID_LocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

extern "C" HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path) {
  if (!path) return E_INVALIDARG;
  *path = nullptr;
  // Only LocalAppData is answered; any other folder fails as not found. *path stays null on every
  // failure, and a machine that is not open or a user without LocalAppData gives E_FAIL.
  if (folderId != FOLDERID_LocalAppData) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (!tzsim::machine_is_open() || !tzsim::detail::user_state().local_app_data) return E_FAIL;

  std::u16string folder = tzsim::detail::to_utf16(tzsim::local_app_data_folder());
  // The byte count includes the terminator: 10 characters take (10 + 1) * 2 = 22 bytes, which
  // memcpy copies from c_str().
  size_t bytes = (folder.size() + 1) * sizeof(char16_t);
  auto* copy = static_cast<char16_t*>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, folder.c_str(), bytes);
  *path = copy;
  return S_OK;
}
