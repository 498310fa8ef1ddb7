// The fault table of the Windows calls named in tzsim/call_faults.h.
#include "tzsim/call_faults.h"

#include <map>
#include <mutex>

namespace {

struct Fault {
  uint32_t code = 0;
  int remaining = -1;
  unsigned skip = 0;  // calls still to let through first
};

struct FaultTable {
  std::mutex lock;
  std::map<std::string, Fault> faults;
};

FaultTable& table() {
  static FaultTable* t = new FaultTable;
  return *t;
}

}  // namespace

namespace tzsim {

const std::vector<std::string>& call_fault_names() {
  static const std::vector<std::string>* names = new std::vector<std::string>{
      "AvSetMmThreadCharacteristicsW", "AvRevertMmThreadCharacteristics",
      "CoInitializeEx",                "CoCreateInstance",
      "CreateEventW",                  "WaitForMultipleObjects",
      "WaitForSingleObject",           "LocaleNameToLCID",
  };
  return *names;
}

bool is_call_fault_name(const std::string& call) {
  for (const std::string& n : call_fault_names())
    if (n == call) return true;
  return false;
}

bool set_call_fault(const std::string& call, uint32_t code, int count, unsigned skip) {
  if (count == 0 || !is_call_fault_name(call)) return false;
  FaultTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults[call] = Fault{code, count, skip};
  return true;
}

bool clear_call_fault(const std::string& call) {
  if (!is_call_fault_name(call)) return false;
  FaultTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults.erase(call);
  return true;
}

void clear_call_faults() {
  FaultTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults.clear();
}

bool take_call_fault(const char* call, uint32_t& code) {
  FaultTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  if (t.faults.empty()) return false;
  auto it = t.faults.find(call);
  if (it == t.faults.end()) return false;
  if (it->second.skip > 0) {
    --it->second.skip;
    return false;
  }
  code = it->second.code;
  if (it->second.remaining > 0 && --it->second.remaining == 0) t.faults.erase(it);
  return true;
}

}  // namespace tzsim
