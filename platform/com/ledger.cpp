/*
 * Counts each object's references in its runtime's ledger and keeps freed objects as tombstones. A
 * LedgerEntry registers itself with one reference when built, and add_ref and release change the
 * counts under ledger_lock_. The last release runs on_final_release and passes the object to bury,
 * which keeps at most 4096 tombstones and deletes the oldest beyond that. by_interface_ maps
 * interface pointers to both live entries and tombstones for lookups.
 */
#include <algorithm>
#include <cstdio>

#include "tzsim/race.h"
#include "tzcom/runtime.h"

namespace tzcom {

namespace {
// Tombstones kept for late calls; the oldest go once there are more.
constexpr size_t kGraveyardSize = 4096;
}  // namespace

Runtime::Runtime(const char* name, const std::vector<std::string>& (*calls)()) : name_(name), calls_(calls) {}

int64_t Runtime::outstanding_references() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(ledger_lock_);
  return outstanding_;
}

size_t Runtime::live_objects() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(ledger_lock_);
  return live_;
}

std::vector<tzsim::LedgerObject> Runtime::ledger_live() {
  std::vector<tzsim::LedgerObject> out;
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(ledger_lock_);
    // Tombstones share the map with live objects and are skipped here. The map's order is
    // arbitrary, hence the sort by id once the lock is dropped.
    for (auto& kv : by_interface_)
      if (!kv.second->freed_) out.push_back(kv.second->record());
  }
  std::sort(out.begin(), out.end(),
            [](const tzsim::LedgerObject& a, const tzsim::LedgerObject& b) { return a.id < b.id; });
  return out;
}

bool Runtime::ledger_lookup(const void* interface_pointer, tzsim::LedgerObject& out) {
  std::lock_guard<tzsim::race::RuntimeMutex> g(ledger_lock_);
  auto it = by_interface_.find(interface_pointer);
  if (it == by_interface_.end()) return false;
  out = it->second->record();
  return true;
}

std::vector<std::string> Runtime::problems() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(ledger_lock_);
  return problems_;
}

void Runtime::report_problem(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", name_, text.c_str());
  std::lock_guard<tzsim::race::RuntimeMutex> g(ledger_lock_);
  problems_.push_back(text);
}

void Runtime::clear_problems() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(ledger_lock_);
  problems_.clear();
}

void Runtime::bury(LedgerEntry* entry) {
  std::vector<LedgerEntry*> expired;
  {
    std::lock_guard<tzsim::race::RuntimeMutex> g(ledger_lock_);
    graveyard_.push_back(entry);
    // Example: with 4096 tombstones already kept, burying a 4097th evicts the first one buried.
    while (graveyard_.size() > kGraveyardSize) {
      LedgerEntry* old = graveyard_.front();
      graveyard_.pop_front();
      auto it = by_interface_.find(old->interface_pointer_);
      // The constructor overwrites the slot of a pointer that registers again, so the slot is
      // erased only while it still names this tombstone.
      if (it != by_interface_.end() && it->second == old) by_interface_.erase(it);
      expired.push_back(old);
    }
  }
  // Deleting runs after the lock is released, and the memory returns to the object heap through
  // LedgerEntry's operator delete.
  for (LedgerEntry* old : expired) delete old;
}

LedgerEntry::LedgerEntry(Runtime& runtime, const char* interface_name, const void* interface_pointer)
    : runtime_(runtime), interface_name_(interface_name), interface_pointer_(interface_pointer) {
  std::lock_guard<tzsim::race::RuntimeMutex> g(runtime_.ledger_lock_);
  // Ids start at 1, and the creator's reference counts toward outstanding_ like any AddRef.
  id_ = ++runtime_.next_id_;
  runtime_.by_interface_[interface_pointer_] = this;
  ++runtime_.live_;
  ++runtime_.outstanding_;
}

LedgerEntry::~LedgerEntry() = default;

void* LedgerEntry::operator new(size_t bytes) {
  if (void* block = object_heap_take(bytes)) return block;
  throw std::bad_alloc();
}

void* LedgerEntry::operator new(size_t bytes, const std::nothrow_t&) noexcept { return object_heap_take(bytes); }

void LedgerEntry::operator delete(void* block) noexcept { object_heap_give(block); }

void LedgerEntry::operator delete(void* block, const std::nothrow_t&) noexcept { object_heap_give(block); }

tzsim::LedgerObject LedgerEntry::record() const {
  tzsim::LedgerObject o;
  o.id = id_;
  o.interface_name = interface_name_;
  o.references = references_;
  o.add_refs = add_refs_;
  o.releases = releases_;
  o.freed = freed_;
  return o;
}

std::string LedgerEntry::label() const { return std::string(interface_name_) + "#" + std::to_string(id_); }

bool LedgerEntry::freed() const {
  std::lock_guard<tzsim::race::RuntimeMutex> g(runtime_.ledger_lock_);
  return freed_;
}

ULONG LedgerEntry::add_ref() {
  const ULONG count = add_ref_unless_freed();
  if (count == 0) runtime_.report_problem("AddRef on freed " + label());
  return count;
}

bool LedgerEntry::try_add_ref() { return add_ref_unless_freed() != 0; }

ULONG LedgerEntry::add_ref_unless_freed() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(runtime_.ledger_lock_);
  // A freed object or a zero count yields 0 without taking a reference; add_ref reports this,
  // while try_add_ref only returns false.
  if (freed_ || references_ == 0) return 0;
  ++references_;
  ++add_refs_;
  ++runtime_.outstanding_;
  return references_;
}

ULONG LedgerEntry::release() {
  std::unique_lock<tzsim::race::RuntimeMutex> g(runtime_.ledger_lock_);
  // A Release past zero changes no count and is reported instead.
  if (freed_ || references_ == 0) {
    g.unlock();
    runtime_.report_problem("Release on freed " + label() + " (one Release too many)");
    return 0;
  }
  --references_;
  ++releases_;
  --runtime_.outstanding_;
  if (references_ > 0) return references_;
  // freed_ is set under the lock, so no later add_ref can take a reference. on_final_release and
  // bury then run unlocked, and the object stays in memory as a tombstone.
  freed_ = true;
  --runtime_.live_;
  g.unlock();
  on_final_release();
  runtime_.bury(this);
  return 0;
}

}  // namespace tzcom
