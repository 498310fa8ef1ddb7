/*
 * Keeps each runtime's injected faults and per-call counts under fault_lock_. install, reached
 * through set_fault and set_null, stores one fault per call name and target, replacing any earlier
 * one. enter runs at the start of every simulated call, counts it, refuses freed objects and then
 * spends a matching fault to decide how the call goes.
 */
#include "tzcom/runtime.h"
#include "tzcom/calls.h"

namespace tzcom {

bool Runtime::is_call_name(const std::string& call) const {
  for (const std::string& n : calls_())
    if (n == call) return true;
  return false;
}

bool Runtime::install(const std::string& call, Gate::Mode mode, HRESULT hr, int count, int target, unsigned skip) {
  // A count of 0 would apply to no call, and a target below -1 names neither one object nor every
  // object, so both are refused before the lock is taken.
  if (count == 0 || target < -1 || !is_call_name(call)) return false;
  std::lock_guard<tzsim::race::RuntimeMutex> g(fault_lock_);
  faults_[FaultKey(call, target)] = Fault{mode, hr, count, skip};
  return true;
}

bool Runtime::set_fault(const std::string& call, HRESULT hr, int count, int target, unsigned skip) {
  return install(call, Gate::Mode::Fail, hr, count, target, skip);
}

bool Runtime::set_null(const std::string& call, int count, int target, unsigned skip) {
  return install(call, Gate::Mode::Null, S_OK, count, target, skip);
}

bool Runtime::clear_fault(const std::string& call) {
  if (!is_call_name(call)) return false;
  std::lock_guard<tzsim::race::RuntimeMutex> g(fault_lock_);
  for (auto it = faults_.begin(); it != faults_.end();) {
    // Removes the entries for every target of this name, not only the one aimed at all objects.
    if (it->first.first == call) it = faults_.erase(it);
    else ++it;
  }
  return true;
}

void Runtime::clear_faults() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(fault_lock_);
  faults_.clear();
}

unsigned Runtime::call_count(const std::string& call) {
  std::lock_guard<tzsim::race::RuntimeMutex> g(fault_lock_);
  auto it = counts_.find(call);
  return it == counts_.end() ? 0 : it->second;
}

void Runtime::reset_faults_and_counts() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(fault_lock_);
  faults_.clear();
  counts_.clear();
}

Gate Runtime::enter(const LedgerEntry* self, const char* call) {
  std::unique_lock<tzsim::race::RuntimeMutex> g(fault_lock_);
  // The call is counted before the freed check, so calls on freed objects also show in call_count.
  ++counts_[call];
  if (self && self->freed()) {
    g.unlock();
    report_problem(std::string(call) + " called on freed " + self->label());
    return Gate(Gate::Mode::Fail, E_UNEXPECTED);
  }
  // A fault aimed at this object comes before one for every object.
  auto it = faults_.end();
  const int target = self ? self->fault_target() : -1;
  if (target >= 0) it = faults_.find(FaultKey(call, target));
  if (it == faults_.end()) it = faults_.find(FaultKey(call, -1));
  if (it == faults_.end()) return Gate(Gate::Mode::Proceed, S_OK);
  // Example: count 2 and skip 1 let the first matching call proceed, fail the next two, and the
  // second failure erases the fault, so the fourth proceeds. A negative remaining is never
  // decremented, so such a fault stays until cleared.
  if (it->second.skip > 0) {
    --it->second.skip;
    return Gate(Gate::Mode::Proceed, S_OK);
  }
  Gate gate(it->second.mode, it->second.hr);
  if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
  return gate;
}

}  // namespace tzcom
