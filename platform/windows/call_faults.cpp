// The fault table of the Windows calls named in tzsim/call_faults.h.
#include "tzsim/call_faults.h"

#include "tzsim/named_faults.h"

namespace {

tzsim::NamedFaults<uint32_t>& call_fault_table() {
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

const std::vector<std::string>& call_fault_names() { return call_fault_table().names(); }

bool is_call_fault_name(const std::string& call) { return call_fault_table().known(call); }

bool set_call_fault(const std::string& call, uint32_t code, int count, unsigned skip) {
  return call_fault_table().set(call, code, count, skip);
}

// The calls that hand out an object or a handle answer it null with no
// error: a success code (S_OK), or a null handle with last error 0.
bool set_call_null(const std::string& call, int count, unsigned skip) {
  static const char* const kHandOut[] = {"CoCreateInstance", "CreateEventW", "AvSetMmThreadCharacteristicsW"};
  for (const char* name : kHandOut)
    if (call == name) return call_fault_table().set(call, 0, count, skip);
  return false;
}

bool clear_call_fault(const std::string& call) { return call_fault_table().clear(call); }

void clear_call_faults() { call_fault_table().clear_all(); }

bool take_call_fault(const char* call, uint32_t& code) { return call_fault_table().take(call, code); }

}  // namespace tzsim
