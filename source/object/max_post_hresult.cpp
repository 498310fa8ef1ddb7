// The console text of a failed result: the codes users meet in words of
// their own, any other code with the thread's last system error.
#include <cstdint>

#include "common/hresult_text.h"
#include "object/max_jit_tz_orvane.h"
#include "tz_windows.h"

namespace {

struct HresultText {
  uint32_t code;
  const char* format;  // may hold one TZ_HR_FMT for the code
};

const HresultText kTexts[] = {
    {0x80004002u, "A requested interface was unavailable. hr=" TZ_HR_FMT},
    {0x80004004u, "Operation aborted. hr=" TZ_HR_FMT},
    {0x80004005u, "Unspecified failure. hr=" TZ_HR_FMT},
    {0x8000000Bu, "An operation attempted to access data outside the valid range. hr=" TZ_HR_FMT},
    {0x8000000Du, "An illegal state change was requested. hr=" TZ_HR_FMT},
    {0x8000000Eu, "A method was called at an unexpected time. hr=" TZ_HR_FMT},
    {0x80040154u, "Needed class functionality is not installed and registered"},
    {0x80045003u, "Speech recognition does not support this (e.g. grammar) format. hr=" TZ_HR_FMT},
    {0x8004500Au, "Speech recognition file must be Unicode. hr=" TZ_HR_FMT},
    {0x8004503Au, "The requested speech data was not found, e.g. Kinect language pack(s)."},
    {0x80070002u, "Cannot find the file specified. hr=" TZ_HR_FMT},
    {0x80070005u, "General access denied error. hr=" TZ_HR_FMT},
    {0x80070057u, "One or more internal arguments are invalid. hr=" TZ_HR_FMT},
    {0x80070288u, "Hardware is unavailable, not connected or has failed"},
};

// The system's text for a Win32 error code, freed on destruction; empty
// when the system has none.
class SystemMessage {
 public:
  explicit SystemMessage(DWORD code) {
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text_), 0, nullptr);
  }
  ~SystemMessage() {
    if (text_) LocalFree(text_);
  }
  SystemMessage(const SystemMessage&) = delete;
  SystemMessage& operator=(const SystemMessage&) = delete;

  const char* text() const { return text_ ? text_ : ""; }

 private:
  char* text_ = nullptr;
};

}  // namespace

void max_jit_tz_orvane_post_hresult(t_max_jit_tz_orvane* x, HRESULT hr) {
  if (hr == S_OK) return;
  // Read first: any later system call may overwrite it.
  const DWORD lastError = GetLastError();
  const uint32_t code = hresult_bits(hr);
  auto* ob = reinterpret_cast<t_object*>(x);
  for (const HresultText& t : kTexts) {
    if (t.code == code) {
      object_error(ob, t.format, code);
      return;
    }
  }
  if (lastError == 0) {
    object_error(ob, "Internal error with hr=" TZ_HR_FMT, code);
    return;
  }
  SystemMessage message(lastError);
  object_error(ob, "Internal error with hr=" TZ_HR_FMT " errorcode=0x%x %s", code, static_cast<unsigned>(lastError),
               message.text());
}
