/*
 * Records every runtime object's references in one process-wide ledger, keyed by interface
 * pointer, so misuse is reported instead of touching freed memory. A LedgerEntry registers itself
 * on construction. add_ref and release adjust its count and the ledger's totals. The last release
 * marks the entry freed, runs on_final_release outside the lock, and moves the entry to a
 * graveyard. There it stays findable for late calls until 4096 newer tombstones push it out and it
 * is deleted. Problems are printed and kept for the tzsim::face queries.
 */
#include "ledger.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "tzsim/face.h"

namespace tzface {

namespace {

// Tombstones kept for late calls; the oldest go once there are more.
constexpr size_t kGraveyardSize = 4096;

// outstanding is the sum of references over all objects. live counts entries not yet freed.
struct Ledger {
  std::mutex lock;
  std::unordered_map<const void*, LedgerEntry*> by_interface;  // live and tombstones
  std::deque<LedgerEntry*> graveyard;
  uint64_t next_id = 0;
  int64_t outstanding = 0;
  size_t live = 0;
  std::vector<std::string> problems;
};

// Never destroyed: callers may release objects while the process exits.
Ledger& ledger() {
  static Ledger* l = new Ledger;
  return *l;
}

}  // namespace

struct LedgerAccess {
  static tzsim::face::LedgerObject record(const LedgerEntry& e) {
    tzsim::face::LedgerObject o;
    o.id = e.id_;
    o.interface_name = e.interface_name_;
    o.references = e.references_;
    o.add_refs = e.add_refs_;
    o.releases = e.releases_;
    o.freed = e.freed_;
    return o;
  }
  // Expired entries are deleted only after the lock is released.
  static void bury(LedgerEntry* e) {
    Ledger& l = ledger();
    std::vector<LedgerEntry*> expired;
    {
      std::lock_guard<std::mutex> g(l.lock);
      l.graveyard.push_back(e);
      while (l.graveyard.size() > kGraveyardSize) {
        LedgerEntry* old = l.graveyard.front();
        l.graveyard.pop_front();
        // If a new object now uses the same interface pointer, the map already names the new
        // entry, so only a matching entry is erased.
        auto it = l.by_interface.find(old->interface_pointer_);
        if (it != l.by_interface.end() && it->second == old) l.by_interface.erase(it);
        expired.push_back(old);
      }
    }
    for (LedgerEntry* old : expired) delete old;
  }
  static void final_release(LedgerEntry* e) { e->on_final_release(); }
};

// A new object at an address a tombstone still holds overwrites that tombstone's map slot. The
// first reference is counted in outstanding here.
LedgerEntry::LedgerEntry(const char* interface_name, const void* interface_pointer)
    : interface_name_(interface_name), interface_pointer_(interface_pointer) {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  id_ = ++l.next_id;
  l.by_interface[interface_pointer_] = this;
  ++l.live;
  ++l.outstanding;
}

LedgerEntry::~LedgerEntry() = default;

std::string LedgerEntry::label() const { return std::string(interface_name_) + "#" + std::to_string(id_); }

bool LedgerEntry::freed() const {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  return freed_;
}

ULONG LedgerEntry::add_ref() {
  Ledger& l = ledger();
  std::unique_lock<std::mutex> g(l.lock);
  // Reports instead of counting, so late calls on freed objects leave the totals unchanged.
  if (freed_ || references_ == 0) {
    g.unlock();
    report_problem("AddRef on freed " + label());
    return 0;
  }
  ++references_;
  ++add_refs_;
  ++l.outstanding;
  return references_;
}

// The silent form of add_ref: it returns false instead of reporting a problem.
bool LedgerEntry::try_add_ref() {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  if (freed_ || references_ == 0) return false;
  ++references_;
  ++add_refs_;
  ++l.outstanding;
  return true;
}

ULONG LedgerEntry::release() {
  Ledger& l = ledger();
  std::unique_lock<std::mutex> g(l.lock);
  if (freed_ || references_ == 0) {
    g.unlock();
    report_problem("Release on freed " + label() + " (one Release too many)");
    return 0;
  }
  --references_;
  ++releases_;
  --l.outstanding;
  if (references_ > 0) return references_;
  freed_ = true;
  --l.live;
  // The lock is dropped before final release because on_final_release may release other objects,
  // whose release takes this same non-recursive mutex.
  g.unlock();
  LedgerAccess::final_release(this);
  LedgerAccess::bury(this);
  return 0;
}

void report_problem(const std::string& text) {
  // Printed before the lock is taken, so the message appears even while another thread holds the
  // ledger.
  std::fprintf(stderr, "face runtime: %s\n", text.c_str());
  Ledger& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  l.problems.push_back(text);
}

void clear_problems() {
  Ledger& l = ledger();
  std::lock_guard<std::mutex> g(l.lock);
  l.problems.clear();
}

}  // namespace tzface

namespace tzsim {
namespace face {

using tzface::LedgerAccess;

int64_t outstanding_references() {
  auto& l = tzface::ledger();
  std::lock_guard<std::mutex> g(l.lock);
  return l.outstanding;
}

size_t live_objects() {
  auto& l = tzface::ledger();
  std::lock_guard<std::mutex> g(l.lock);
  return l.live;
}

// Tombstones are skipped. Sorting by id gives creation order.
std::vector<LedgerObject> ledger_live() {
  auto& l = tzface::ledger();
  std::vector<LedgerObject> out;
  {
    std::lock_guard<std::mutex> g(l.lock);
    for (auto& kv : l.by_interface) {
      LedgerObject o = LedgerAccess::record(*kv.second);
      if (!o.freed) out.push_back(o);
    }
  }
  std::sort(out.begin(), out.end(), [](const LedgerObject& a, const LedgerObject& b) { return a.id < b.id; });
  return out;
}

// Finds tombstones too, with freed set, until they leave the graveyard.
bool ledger_lookup(const void* interface_pointer, LedgerObject& out) {
  auto& l = tzface::ledger();
  std::lock_guard<std::mutex> g(l.lock);
  auto it = l.by_interface.find(interface_pointer);
  if (it == l.by_interface.end()) return false;
  out = LedgerAccess::record(*it->second);
  return true;
}

std::vector<std::string> ledger_problems() {
  auto& l = tzface::ledger();
  std::lock_guard<std::mutex> g(l.lock);
  return l.problems;
}

}  // namespace face
}  // namespace tzsim
