// One simulated runtime's bookkeeping: the reference ledger of every object
// it hands out, and the fault table with the call counts. Every object
// counts its references in its runtime's ledger, and a freed object stays
// behind as a tombstone so that a late Release or call is reported instead
// of touching freed memory.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "tzsim/race.h"
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tz_windows.h"
#include "tzcom/object_heap.h"
#include "tzsim/ledger.h"

namespace tzcom {

class LedgerEntry;

// What a call does after passing the gate: its normal work, fail with an
// HRESULT, or succeed with cleared outputs.
class Gate {
 public:
  enum class Mode { Proceed, Fail, Null };
  Gate(Mode mode, HRESULT hr) : mode_(mode), hr_(hr) {}
  bool proceed() const { return mode_ == Mode::Proceed; }
  Mode mode() const { return mode_; }
  // The result to return when not proceeding: the injected failure, or
  // S_OK for a null answer.
  HRESULT result() const { return mode_ == Mode::Fail ? hr_ : S_OK; }

 private:
  Mode mode_;
  HRESULT hr_;
};

class Runtime {
 public:
  // `name` starts each problem printed on stderr ("sensor runtime");
  // `calls` lists the call names a fault may be set for.
  Runtime(const char* name, const std::vector<std::string>& (*calls)());
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // --- Ledger
  int64_t outstanding_references();
  size_t live_objects();
  std::vector<tzsim::LedgerObject> ledger_live();  // by id
  // Live or a tombstone still kept; false for a pointer never seen or long gone.
  bool ledger_lookup(const void* interface_pointer, tzsim::LedgerObject& out);
  std::vector<std::string> problems();
  void report_problem(const std::string& text);
  void clear_problems();

  // --- Faults
  // A fault applies to the next `count` calls of that name (every call
  // while negative), aimed at the object whose fault target is `target` or
  // at every object (-1), after letting `skip` matching calls through. It
  // replaces the one before for that name and target. Unknown names and a
  // count of 0 are refused.
  bool set_fault(const std::string& call, HRESULT hr, int count, int target = -1, unsigned skip = 0);
  bool set_null(const std::string& call, int count, int target = -1, unsigned skip = 0);
  bool clear_fault(const std::string& call);  // every target
  void clear_faults();
  const std::vector<std::string>& call_names() const { return calls_(); }
  bool is_call_name(const std::string& call) const;
  unsigned call_count(const std::string& call);
  void reset_faults_and_counts();

  // Counts the call, refuses a call on a freed object (reported,
  // E_UNEXPECTED) and applies the fault set for `call`, if any. `self` is
  // null for the runtime's free functions.
  Gate enter(const LedgerEntry* self, const char* call);

 private:
  friend class LedgerEntry;
  bool install(const std::string& call, Gate::Mode mode, HRESULT hr, int count, int target, unsigned skip);
  void bury(LedgerEntry* entry);

  const char* const name_;
  const std::vector<std::string>& (*const calls_)();

  tzsim::race::RuntimeMutex ledger_lock_;
  std::unordered_map<const void*, LedgerEntry*, std::hash<const void*>, std::equal_to<const void*>,
                     ObjectHeapAllocator<std::pair<const void* const, LedgerEntry*>>>
      by_interface_;  // live and tombstones
  std::deque<LedgerEntry*, ObjectHeapAllocator<LedgerEntry*>> graveyard_;
  uint64_t next_id_ = 0;
  int64_t outstanding_ = 0;
  size_t live_ = 0;
  std::vector<std::string> problems_;

  struct Fault {
    Gate::Mode mode = Gate::Mode::Proceed;
    HRESULT hr = S_OK;
    int remaining = -1;  // negative: until cleared
    unsigned skip = 0;   // matching calls still to let through first
  };
  using FaultKey = std::pair<std::string, int>;  // call name, target
  tzsim::race::RuntimeMutex fault_lock_;
  std::map<FaultKey, Fault> faults_;
  std::map<std::string, unsigned> counts_;
};

class LedgerEntry {
 public:
  // Registers the object with one reference, the creator's.
  LedgerEntry(Runtime& runtime, const char* interface_name, const void* interface_pointer);
  virtual ~LedgerEntry();
  LedgerEntry(const LedgerEntry&) = delete;
  LedgerEntry& operator=(const LedgerEntry&) = delete;

  // Objects and their tombstones live in a heap of their own
  // (object_heap.h).
  static void* operator new(size_t bytes);
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

  ULONG add_ref();
  ULONG release();
  // AddRef unless the object is already being freed; for caches that hold
  // an object without a reference of their own.
  bool try_add_ref();
  bool freed() const;
  // "IKinectSensor#3"
  std::string label() const;
  Runtime& runtime() const { return runtime_; }
  // The number a fault can target this object by (a body's slot); -1 for
  // none.
  int fault_target() const { return fault_target_; }
  void set_fault_target(int target) { fault_target_ = target; }

 protected:
  // Runs once, outside the ledger's lock, when the count reaches zero: the
  // object gives back what it holds (references on other objects, large
  // buffers), since its tombstone stays in memory.
  virtual void on_final_release() {}

 private:
  friend class Runtime;
  tzsim::LedgerObject record() const;
  // The new count, or 0 (and nothing taken) once freed.
  ULONG add_ref_unless_freed();

  Runtime& runtime_;
  const char* interface_name_;
  const void* interface_pointer_;
  uint64_t id_ = 0;
  uint32_t references_ = 1;
  uint64_t add_refs_ = 0;
  uint64_t releases_ = 0;
  bool freed_ = false;
  int fault_target_ = -1;
};

}  // namespace tzcom
