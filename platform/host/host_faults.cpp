// Faults of the host's matrix calls and the output list, by name, so that a
// test can make the frame step meet a host that refuses.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host_internal.h"
#include "tz_host_control.h"

namespace tzhost_impl {

namespace {

struct Fault {
  intptr_t value = 0;
  int remaining = -1;
  unsigned skip = 0;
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

bool take_host_fault(const char* call, intptr_t& value) {
  FaultTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  if (t.faults.empty()) return false;
  auto it = t.faults.find(call);
  if (it == t.faults.end()) return false;
  if (it->second.skip > 0) {
    --it->second.skip;
    return false;
  }
  value = it->second.value;
  if (it->second.remaining > 0 && --it->second.remaining == 0) t.faults.erase(it);
  return true;
}

}  // namespace tzhost_impl

namespace tzhost_api {

const std::vector<std::string>& host_fault_names() {
  static const std::vector<std::string>* names = new std::vector<std::string>{
      "jit_mop::getoutputlist", "jit_list::getindex", "jit_matrix::getinfo", "jit_matrix::getdata",
      "jit_matrix::lock"};
  return *names;
}

bool is_host_fault_name(const std::string& call) {
  for (const std::string& n : host_fault_names())
    if (n == call) return true;
  return false;
}

bool set_host_fault(const std::string& call, intptr_t value, int count, unsigned skip) {
  if (count == 0 || !is_host_fault_name(call)) return false;
  auto& t = tzhost_impl::table();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults[call] = tzhost_impl::Fault{value, count, skip};
  return true;
}

bool clear_host_fault(const std::string& call) {
  if (!is_host_fault_name(call)) return false;
  auto& t = tzhost_impl::table();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults.erase(call);
  return true;
}

void clear_host_faults() {
  auto& t = tzhost_impl::table();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults.clear();
}

}  // namespace tzhost_api
