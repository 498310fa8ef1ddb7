// Local memory (what the system hands out for LocalFree) and the COM task
// allocator. Both are counted so that tests can check that every block the
// system handed out came back.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "win_internal.h"

namespace {

struct LocalBlocks {
  std::mutex lock;
  std::unordered_set<void*> live;
};

LocalBlocks& local_blocks() {
  static auto* b = new LocalBlocks;
  return *b;
}

std::atomic<long> g_task_blocks{0};

}  // namespace

namespace tzsim {

size_t localmem_outstanding() {
  std::lock_guard<std::mutex> lock(local_blocks().lock);
  return local_blocks().live.size();
}

long cotaskmem_outstanding() { return g_task_blocks.load(); }

}  // namespace tzsim

extern "C" {

HLOCAL LocalAlloc(UINT flags, size_t bytes) {
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(local_blocks().lock);
  local_blocks().live.insert(p);
  return p;
}

HLOCAL LocalFree(HLOCAL mem) {
  if (!mem) return nullptr;
  {
    std::lock_guard<std::mutex> lock(local_blocks().lock);
    if (local_blocks().live.erase(mem) == 0) {
      // Not a local block: refused rather than freed.
      SetLastError(ERROR_INVALID_HANDLE);
      return mem;
    }
  }
  std::free(mem);
  return nullptr;
}

void* CoTaskMemAlloc(size_t cb) {
  // A zero-size request still gets a valid, freeable block.
  void* p = std::malloc(cb ? cb : 1);
  if (p) ++g_task_blocks;
  return p;
}

void CoTaskMemFree(void* pv) {
  if (!pv) return;
  --g_task_blocks;
  std::free(pv);
}

}  // extern "C"
