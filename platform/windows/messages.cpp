// The thread's last error and FormatMessageA over small message tables: the
// system's, and those of "wininet.dll" and "winhttp.dll". Texts are as the
// English system gives them, line break included.
#include <algorithm>
#include <cstring>
#include <map>

#include "tzsim/call_faults.h"
#include "win_internal.h"

namespace {

// Each thread keeps its own last error, starting at 0. GetLastError and SetLastError below only
// read and write this slot, so an error set on one thread is never seen by another.
thread_local DWORD t_last_error = 0;

using Table = std::map<DWORD, const char*>;

// The system's messages, keyed by code. The table is built once, on the first lookup. Besides
// Win32 codes, it holds a few HRESULT values stored as DWORD keys.
const Table& system_table() {
  static const Table t = {
      {0, "The operation completed successfully.\r\n"},
      {1, "Incorrect function.\r\n"},
      {2, "The system cannot find the file specified.\r\n"},
      {3, "The system cannot find the path specified.\r\n"},
      {4, "The system cannot open the file.\r\n"},
      {5, "Access is denied.\r\n"},
      {6, "The handle is invalid.\r\n"},
      {8, "Not enough memory resources are available to process this command.\r\n"},
      {13, "The data is invalid.\r\n"},
      {14, "Not enough memory resources are available to complete this operation.\r\n"},
      {21, "The device is not ready.\r\n"},
      {31, "A device attached to the system is not functioning.\r\n"},
      {50, "The request is not supported.\r\n"},
      {87, "The parameter is incorrect.\r\n"},
      {120, "This function is not supported on this system.\r\n"},
      {122, "The data area passed to a system call is too small.\r\n"},
      {126, "The specified module could not be found.\r\n"},
      {127, "The specified procedure could not be found.\r\n"},
      {183, "Cannot create a file when that file already exists.\r\n"},
      {193, "%1 is not a valid Win32 application.\r\n"},
      {203, "The system could not find the environment option that was entered.\r\n"},
      {234, "More data is available.\r\n"},
      {258, "The wait operation timed out.\r\n"},
      {259, "No more data is available.\r\n"},
      {267, "The directory name is invalid.\r\n"},
      {317, "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
      {1167, "The device is not connected.\r\n"},
      {1168, "Element not found.\r\n"},
      {1223, "The operation was canceled by the user.\r\n"},
      {1247, "An attempt was made to perform an initialization operation when initialization has already been "
             "completed.\r\n"},
      {1314, "A required privilege is not held by the client.\r\n"},
      {1359, "An internal error occurred.\r\n"},
      {1460, "This operation returned because the timeout period expired.\r\n"},
      {1550, "The specified task name is invalid.\r\n"},
      {1551, "The specified task index is invalid.\r\n"},
      {1552, "The specified thread is already joining a task.\r\n"},
      {1638, "Another version of this product is already installed.  Installation of this version cannot "
             "continue.  To configure or remove the existing version of this product, use Add/Remove Programs on "
             "the Control Panel.\r\n"},
      {1812, "The specified image file did not contain a resource section.\r\n"},
      {1813, "The specified resource type cannot be found in the image file.\r\n"},
      {1814, "The specified resource name cannot be found in the image file.\r\n"},
      {2250, "This network connection does not exist.\r\n"},
      {10060, "A connection attempt failed because the connected party did not properly respond after a period of "
              "time, or established connection failed because connected host has failed to respond.\r\n"},
      {10061, "No connection could be made because the target machine actively refused it.\r\n"},
      {11001, "No such host is known.\r\n"},
      // COM results that are not Win32 codes.
      {0x80004001u, "Not implemented\r\n"},
      {0x80004002u, "No such interface supported\r\n"},
      {0x80004003u, "Invalid pointer\r\n"},
      {0x80004004u, "Operation aborted\r\n"},
      {0x80004005u, "Unspecified error\r\n"},
      {0x8000000Au, "The data necessary to complete this operation is not yet available.\r\n"},
      {0x8000FFFFu, "Catastrophic failure\r\n"},
      {0x80010106u, "Cannot change thread mode after it is set.\r\n"},
      {0x80040154u, "Class not registered\r\n"},
      {0x800401F0u, "CoInitialize has not been called.\r\n"},
  };
  return t;
}

// Used only when FormatMessageA is given a module handle whose file is named "wininet.dll". It has
// 12001 and 12157, which the winhttp table lacks.
const Table& wininet_table() {
  static const Table t = {
      {12001, "No more Internet handles can be allocated\r\n"},
      {12002, "The operation timed out\r\n"},
      {12003, "The server returned extended information\r\n"},
      {12004, "An internal error occurred in the Microsoft Internet extensions\r\n"},
      {12005, "The URL is invalid\r\n"},
      {12006, "The URL does not use a recognized protocol\r\n"},
      {12007, "The server name or address could not be resolved\r\n"},
      {12029, "A connection with the server could not be established\r\n"},
      {12030, "The connection with the server was terminated abnormally\r\n"},
      {12031, "The connection with the server was reset\r\n"},
      {12152, "The server returned an invalid or unrecognized response\r\n"},
      {12157, "An error occurred in the secure channel support\r\n"},
  };
  return t;
}

// The table for a module named "winhttp.dll". It shares several ids and texts with the wininet
// table but has its own 12175.
const Table& winhttp_table() {
  static const Table t = {
      {12002, "The operation timed out\r\n"},
      {12005, "The URL is invalid\r\n"},
      {12006, "The URL does not use a recognized protocol\r\n"},
      {12007, "The server name or address could not be resolved\r\n"},
      {12029, "A connection with the server could not be established\r\n"},
      {12030, "The connection with the server was terminated abnormally\r\n"},
      {12152, "The server returned an invalid or unrecognized response\r\n"},
      {12175, "A security error occurred\r\n"},
  };
  return t;
}

// Returns nullptr when the id is absent, so callers can chain lookups with if-initialisers.
const char* find_in(const Table& table, DWORD id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}

// Tries the exact code first, so listed COM results such as 0x80004005 are found directly. Failing
// that, an HRESULT wrapping a Win32 code is looked up by its low 16 bits: for example, 0x80070005
// falls through to 5 and gives "Access is denied.".
const char* find_system_message(DWORD id) {
  if (const char* text = find_in(system_table(), id)) return text;
  // A Win32 code in its HRESULT form has the Win32 code's text.
  if ((id & 0xFFFF0000u) == 0x80070000u) return find_in(system_table(), id & 0xFFFFu);
  return nullptr;
}

// The module's message table; false when the module has none.
bool module_table(LPCVOID source, const Table*& table, DWORD& error) {
  // On failure it sets only error and leaves table unchanged. The caller must not read table
  // unless this returns true.
  std::string path;
  if (!tzwin::module_windows_path(static_cast<HMODULE>(const_cast<void*>(source)), path)) {
    error = ERROR_INVALID_HANDLE;
    return false;
  }
  // The base name is compared without regard to case, so "C:\\Windows\\System32\\WININET.DLL"
  // selects the wininet table.
  std::string name = tzsim::detail::windows_base_name(path);
  if (tzsim::detail::iequals(name, "wininet.dll")) table = &wininet_table();
  else if (tzsim::detail::iequals(name, "winhttp.dll")) table = &winhttp_table();
  else {
    // A resolvable module that is neither of the two names has no message table.
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return false;
  }
  return true;
}

}  // namespace

namespace tzsim {

// Uses the same lookup as FormatMessageA, including the HRESULT-wrapped form.
bool has_system_message(uint32_t code) { return find_system_message(code) != nullptr; }

}  // namespace tzsim

extern "C" {

DWORD GetLastError(void) { return t_last_error; }

void SetLastError(DWORD code) { t_last_error = code; }

// Picks the text source from the flags, checks for inserts, and then either allocates the output
// or copies into the caller's buffer. languageId is not read. arguments is only tested for null.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void* arguments) {
  const bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
  // With ALLOCATE_BUFFER, buffer is really the address of an LPSTR; a null buffer is rejected in
  // either mode.
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The caller's pointer is cleared before any later failure, so a failed call leaves null behind
  // and a following LocalFree on it just returns.
  if (allocate) *reinterpret_cast<LPSTR*>(buffer) = nullptr;

  const char* text = nullptr;
  // This is the error reported if no source produces text, for example when neither FROM_SYSTEM
  // nor FROM_HMODULE is set.
  DWORD error = ERROR_MR_MID_NOT_FOUND;
  // FROM_STRING wins over the other source flags. In that case source is the text itself.
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    text = static_cast<const char*>(source);
    if (!text) error = ERROR_INVALID_PARAMETER;
  } else {
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
      const Table* table = nullptr;
      // With a null source the module step is skipped. If module_table fails, the error it sets
      // stands unless the system lookup below also runs.
      if (source && module_table(source, table, error)) {
        text = find_in(*table, messageId);
        if (!text) error = ERROR_MR_MID_NOT_FOUND;
      }
    }
    // The system table is the fallback after the module table. With both flags set, id 5 from a
    // module named "other.dll" still yields "Access is denied.". A miss here replaces any module
    // error with ERROR_MR_MID_NOT_FOUND.
    if (!text && (flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
      text = find_system_message(messageId);
      if (!text) error = ERROR_MR_MID_NOT_FOUND;
    }
  }
  // The last error is whichever step failed last.
  if (!text) {
    SetLastError(error);
    return 0;
  }
  // The tables hold no inserts but one; without IGNORE_INSERTS there is
  // nothing here to fill it from.
  if (!(flags & FORMAT_MESSAGE_IGNORE_INSERTS) && std::strchr(text, '%') && !arguments) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }

  // The length excludes the terminator, and that is what a successful call returns.
  size_t length = std::strlen(text);
  if (allocate) {
    // In allocate mode, size acts as a minimum allocation. A 19-character text with size 0 gets 20
    // bytes; with size 64 it gets 64 bytes.
    size_t bytes = std::max<size_t>(length + 1, size);
    // The block is registered with the local-memory tracker, so the caller must release it with
    // LocalFree or it shows up in localmem_outstanding.
    auto* out = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
    if (!out) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(out, text, length + 1);
    *reinterpret_cast<LPSTR*>(buffer) = out;
  } else {
    // size must count the terminator. "Access is denied.\r\n" is 19 characters, so it needs a size
    // of at least 20.
    if (size < length + 1) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, text, length + 1);
  }
  return static_cast<DWORD>(length);
}

}  // extern "C"
