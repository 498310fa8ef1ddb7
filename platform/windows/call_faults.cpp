// The fault table of the Windows calls named in tzsim/call_faults.h.
#include "tzsim/call_faults.h"

#include "tzsim/named_faults.h"

namespace {

tzsim::NamedFaults<uint32_t>& table() {
  static auto* t = new tzsim::NamedFaults<uint32_t>({
      "AvSetMmThreadCharacteristicsW", "AvRevertMmThreadCharacteristics",
      "CoInitializeEx",                "CoCreateInstance",
      "CreateEventW",                  "WaitForMultipleObjects",
      "WaitForSingleObject",           "LocaleNameToLCID",
  });
  return *t;
}

}  // namespace

namespace tzsim {

const std::vector<std::string>& call_fault_names() { return table().names(); }

bool is_call_fault_name(const std::string& call) { return table().known(call); }

bool set_call_fault(const std::string& call, uint32_t code, int count, unsigned skip) {
  return table().set(call, code, count, skip);
}

// The calls that hand out an object or a handle answer it null with no
// error: a success code (S_OK), or a null handle with last error 0.
bool set_call_null(const std::string& call, int count, unsigned skip) {
  static const char* const kHandOut[] = {"CoCreateInstance", "CreateEventW", "AvSetMmThreadCharacteristicsW"};
  for (const char* name : kHandOut)
    if (call == name) return table().set(call, 0, count, skip);
  return false;
}

bool clear_call_fault(const std::string& call) { return table().clear(call); }

void clear_call_faults() { table().clear_all(); }

bool take_call_fault(const char* call, uint32_t& code) { return table().take(call, code); }

}  // namespace tzsim
