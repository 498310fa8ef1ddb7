// FormatMessageA over the system, WinINet and WinHTTP tables, with the
// buffer the system allocates and LocalFree gives back.
#include "machine_fixture.h"

namespace tzplatform {
namespace {

using MessagesTest = MachineTest;

const DWORD kFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
const DWORD kLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);

// The text for the code, or "" with the last error kept; frees the buffer.
std::string message(DWORD flags, HMODULE module, DWORD code) {
  char* text = reinterpret_cast<char*>(1);
  DWORD n = FormatMessageA(kFlags | flags, module, code, kLanguage, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (n == 0) {
    EXPECT_EQ(text, nullptr);
    return std::string();
  }
  std::string out(text, n);
  EXPECT_EQ(LocalFree(text), nullptr);
  return out;
}

TEST_F(MessagesTest, SystemTexts) {
  size_t before = tzsim::localmem_outstanding();
  struct Case {
    DWORD code;
    const char* text;
  } cases[] = {
      {2, "The system cannot find the file specified.\r\n"},
      {5, "Access is denied.\r\n"},
      {87, "The parameter is incorrect.\r\n"},
      {0x80070005u, "Access is denied.\r\n"},  // a Win32 code as an HRESULT
      {0x80004005u, "Unspecified error\r\n"},
      {193, "%1 is not a valid Win32 application.\r\n"},  // inserts left as written
  };
  for (const Case& c : cases) EXPECT_EQ(message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, c.code), c.text) << c.code;
  EXPECT_EQ(tzsim::localmem_outstanding(), before);

  SetLastError(0);
  EXPECT_EQ(message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 12002), "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

// Every last error the simulated machine's calls set, and the Win32 codes
// its runtimes return as HRESULTs, has the system's text: a patch that posts
// "errorcode=0x..." never shows the code alone.
TEST_F(MessagesTest, EveryErrorTheMachineRaisesHasText) {
  const DWORD raised[] = {
      ERROR_SUCCESS,          ERROR_FILE_NOT_FOUND,          ERROR_PATH_NOT_FOUND,          ERROR_ACCESS_DENIED,
      ERROR_INVALID_HANDLE,   ERROR_NOT_ENOUGH_MEMORY,       ERROR_INVALID_PARAMETER,       ERROR_INSUFFICIENT_BUFFER,
      ERROR_MOD_NOT_FOUND,    ERROR_PROC_NOT_FOUND,          ERROR_ALREADY_EXISTS,          ERROR_ENVVAR_NOT_FOUND,
      ERROR_DIRECTORY,        ERROR_MR_MID_NOT_FOUND,        1247 /* already initialised */,
      1550 /* task name */,   ERROR_RESOURCE_DATA_NOT_FOUND, ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_NOT_CONNECTED,
      0x8007000Eu /* E_OUTOFMEMORY */, 0x80070666u /* older system */};
  for (DWORD code : raised) {
    SetLastError(0);
    const std::string text = message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
    EXPECT_GT(text.size(), 2u) << "no text for 0x" << std::hex << code;
    EXPECT_EQ(text.substr(text.size() < 2 ? 0 : text.size() - 2), "\r\n") << std::hex << code;
  }
  // The connection checks' codes are in WinINet's own table.
  HMODULE wininet = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(0, "wininet.dll", &wininet));
  for (DWORD code : {ERROR_INTERNET_TIMEOUT, ERROR_INTERNET_INVALID_URL, ERROR_INTERNET_UNRECOGNIZED_SCHEME,
                     ERROR_INTERNET_NAME_NOT_RESOLVED, ERROR_INTERNET_CANNOT_CONNECT})
    EXPECT_FALSE(message(FORMAT_MESSAGE_FROM_HMODULE, wininet, static_cast<DWORD>(code)).empty()) << code;
  FreeLibrary(wininet);
}

TEST_F(MessagesTest, LibraryTablesAreTheirOwn) {
  tzsim::set_system_module_loaded("winhttp.dll", true);
  HMODULE wininet = nullptr, winhttp = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(0, "wininet.dll", &wininet));
  ASSERT_TRUE(GetModuleHandleExA(0, "winhttp.dll", &winhttp));
  EXPECT_EQ(message(FORMAT_MESSAGE_FROM_HMODULE, wininet, 12002), "The operation timed out\r\n");
  EXPECT_EQ(message(FORMAT_MESSAGE_FROM_HMODULE, wininet, 12031), "The connection with the server was reset\r\n");
  EXPECT_EQ(message(FORMAT_MESSAGE_FROM_HMODULE, winhttp, 12175), "A security error occurred\r\n");
  SetLastError(0);
  EXPECT_EQ(message(FORMAT_MESSAGE_FROM_HMODULE, winhttp, 12031), "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  // A module's table does not hold the system's texts unless asked for both.
  EXPECT_EQ(message(FORMAT_MESSAGE_FROM_HMODULE, wininet, 5), "");
  EXPECT_EQ(message(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, wininet, 5), "Access is denied.\r\n");
  FreeLibrary(wininet);
  FreeLibrary(winhttp);
}

TEST_F(MessagesTest, CallerBufferMustHoldTheText) {
  char small[8];
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 5, kLanguage, small,
                           sizeof small, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char buf[64];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 5, kLanguage, buf,
                           sizeof buf, nullptr),
            19u);
  EXPECT_STREQ(buf, "Access is denied.\r\n");
}

TEST_F(MessagesTest, LocalFreeRefusesWhatItDidNotHandOut) {
  int not_local = 0;
  EXPECT_EQ(LocalFree(&not_local), &not_local);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

}  // namespace
}  // namespace tzplatform
