// CoCreateInstance over the machine's class table.
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "speech/sapi.h"
#include "tzsim/call_faults.h"
#include "tzsim/com_classes.h"
#include "tzsim/machine.h"

namespace {

// runtime_file names a file that must exist before the factory may run; empty means none is
// needed.
struct ComClass {
  CLSID clsid;
  tzsim::ComFactory factory;
  std::string runtime_file;
};

struct ClassTable {
  std::mutex lock;
  std::vector<ComClass> classes;
};

ClassTable& classes() {
  // Never deleted, so registration and creation stay usable during static destruction.
  static ClassTable* t = new ClassTable;
  return *t;
}

bool runtime_present(const std::string& name) {
  if (name.empty()) return true;
  if (!tzsim::machine_is_open()) return false;
  // A name with no separator or drive colon is looked up through runtime_file_path; anything else
  // is taken as a path.
  const bool bare = name.find_first_of("\\/:") == std::string::npos;
  struct stat st;
  return stat(tzsim::to_unix_path(bare ? tzsim::runtime_file_path(name) : name).c_str(), &st) == 0;
}

}  // namespace

namespace tzsim {

void register_com_class(const CLSID& clsid, ComFactory factory, const std::string& runtime_file) {
  ClassTable& t = classes();
  std::lock_guard<std::mutex> g(t.lock);
  // Registering a known CLSID again replaces its factory and file, so each CLSID has one entry.
  for (ComClass& c : t.classes) {
    if (c.clsid == clsid) {
      c.factory = factory;
      c.runtime_file = runtime_file;
      return;
    }
  }
  t.classes.push_back(ComClass{clsid, factory, runtime_file});
}

}  // namespace tzsim

extern "C" HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  uint32_t code = 0;
  // A fault set with code 0 returns S_OK with *ppv still null.
  if (tzsim::take_call_fault("CoCreateInstance", code)) return static_cast<HRESULT>(code);
  if (outer) return CLASS_E_NOAGGREGATION;
  ComClass found{};
  {
    ClassTable& t = classes();
    std::lock_guard<std::mutex> g(t.lock);
    bool known = false;
    for (const ComClass& c : t.classes) {
      if (c.clsid == rclsid) {
        // The entry is copied so that the factory runs after the lock is released.
        found = c;
        known = true;
      }
    }
    if (!known) return REGDB_E_CLASSNOTREG;
  }
  // Only in-process servers exist on this machine.
  if (!(clsContext & CLSCTX_INPROC_SERVER) || !runtime_present(found.runtime_file)) return REGDB_E_CLASSNOTREG;
  return found.factory(riid, ppv);
}
