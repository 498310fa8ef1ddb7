// Faults of the Windows calls that the workers and the speech side use
// (multimedia scheduling, waits, events, COM objects, locale lookups), by
// the call's own name, for tests and tzhost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tzsim {

// The next `count` calls of `call` (every call while `count` is negative)
// fail with `code`: an HRESULT for calls that return one, else the last
// error they set; the first `skip` calls still succeed (a fault in the middle
// of a sequence). Unknown names and a count of 0 are refused.
bool set_call_fault(const std::string& call, uint32_t code, int count = -1, unsigned skip = 0);
// As set_call_fault, but the call succeeds and answers null: CoCreateInstance
// S_OK with no object, CreateEventW and AvSetMmThreadCharacteristicsW a null
// handle with last error 0. Refused for calls that hand out nothing.
bool set_call_null(const std::string& call, int count = -1, unsigned skip = 0);
bool clear_call_fault(const std::string& call);
void clear_call_faults();
const std::vector<std::string>& call_fault_names();
bool is_call_fault_name(const std::string& call);
// Consumes one fault of `call` when one is set: true with its code.
bool take_call_fault(const char* call, uint32_t& code);
// Whether FormatMessageA finds a system text for `code` (a Win32 code, its
// HRESULT form, or a COM result the machine knows): a fault with any other
// code would be reported with an empty text.
bool has_system_message(uint32_t code);
// Tasks joined with AvSetMmThreadCharacteristicsW and not yet left.
int open_mm_tasks();

}  // namespace tzsim
