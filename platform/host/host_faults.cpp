// Faults of the host's matrix calls and the output list, by name, so that a
// test can make the frame step meet a host that refuses.
#include <string>
#include <vector>

#include "host_internal.h"
#include "tz_host_control.h"
#include "tzsim/named_faults.h"

namespace tzhost_impl {

namespace {

tzsim::NamedFaults<intptr_t>& host_fault_table() {
  static auto* t = new tzsim::NamedFaults<intptr_t>({"jit_mop::getoutputlist", "jit_list::getindex",
                                                     "jit_matrix::getinfo", "jit_matrix::getdata",
                                                     "jit_matrix::lock"});
  return *t;
}

}  // namespace

bool take_host_fault(const char* call, intptr_t& value) { return host_fault_table().take(call, value); }

}  // namespace tzhost_impl

namespace tzhost_api {

const std::vector<std::string>& host_fault_names() { return tzhost_impl::host_fault_table().names(); }

bool is_host_fault_name(const std::string& call) { return tzhost_impl::host_fault_table().known(call); }

bool set_host_fault(const std::string& call, intptr_t value, int count, unsigned skip) {
  return tzhost_impl::host_fault_table().set(call, value, count, skip);
}

bool clear_host_fault(const std::string& call) { return tzhost_impl::host_fault_table().clear(call); }

void clear_host_faults() { tzhost_impl::host_fault_table().clear_all(); }

}  // namespace tzhost_api
