// The control surface each runtime exports for tests and tzhost, in its own
// namespace (tzsim::sensor, tzsim::face, tzsim::speech), over its Runtime.
// Used inside that namespace, with the function that returns the Runtime.
#pragma once

#include "tzcom/runtime.h"

// Faults and counts, and the ledger's totals and problems: every runtime.
#define TZCOM_CONTROL_SURFACE(RUNTIME)                                                  \
  void clear_faults() { RUNTIME().clear_faults(); }                                     \
  const std::vector<std::string>& call_names() { return RUNTIME().call_names(); }       \
  bool is_call_name(const std::string& call) { return RUNTIME().is_call_name(call); }   \
  unsigned call_count(const std::string& call) { return RUNTIME().call_count(call); }   \
  size_t live_objects() { return RUNTIME().live_objects(); }                            \
  std::vector<std::string> ledger_problems() { return RUNTIME().problems(); }

// The ledger's records and one fault cleared by name: the runtimes whose
// objects' interface pointers a test looks up.
#define TZCOM_LEDGER_RECORDS(RUNTIME)                                                   \
  bool clear_fault(const std::string& call) { return RUNTIME().clear_fault(call); }     \
  int64_t outstanding_references() { return RUNTIME().outstanding_references(); }       \
  std::vector<tzsim::LedgerObject> ledger_live() { return RUNTIME().ledger_live(); }    \
  bool ledger_lookup(const void* interface_pointer, tzsim::LedgerObject& out) {         \
    return RUNTIME().ledger_lookup(interface_pointer, out);                             \
  }
