// The reference ledger: every object the runtime hands out counts its
// references here, and a freed object stays behind as a tombstone so that a
// late Release or call is reported instead of touching freed memory.
#pragma once

#include <cstdint>
#include <string>

#include "tz_windows.h"

namespace tzsensor {

class LedgerEntry {
 public:
  // Registers the object with one reference, the creator's.
  LedgerEntry(const char* interface_name, const void* interface_pointer);
  virtual ~LedgerEntry();
  LedgerEntry(const LedgerEntry&) = delete;
  LedgerEntry& operator=(const LedgerEntry&) = delete;

  ULONG add_ref();
  ULONG release();
  // AddRef unless the object is already being freed; for caches that hold
  // an object without a reference of their own.
  bool try_add_ref();
  bool freed() const;
  // "IKinectSensor#3"
  std::string label() const;
  // The number a fault can target this object by (a body's slot); -1 for
  // none.
  int fault_target() const { return fault_target_; }
  void set_fault_target(int target) { fault_target_ = target; }

 protected:
  // Runs once, outside the ledger's lock, when the count reaches zero: the
  // object gives back what it holds, references on other objects included.
  virtual void on_final_release() {}

 private:
  friend struct LedgerAccess;
  const char* interface_name_;
  const void* interface_pointer_;
  uint64_t id_ = 0;
  uint32_t references_ = 1;
  uint64_t add_refs_ = 0;
  uint64_t releases_ = 0;
  bool freed_ = false;
  int fault_target_ = -1;
};

void report_problem(const std::string& text);
void clear_problems();

}  // namespace tzsensor
