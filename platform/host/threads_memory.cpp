// Host mutexes and host memory. Host blocks remember their size, as the
// host's allocator does (sysmem_ptrsize).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tz_host_control.h"
#include "tz_max.h"
#include "tzsim/clock.h"

namespace {

// A product thread may hold a host mutex across a machine-time wait (the
// sensor holder polls with Sleep under its lock), so who waits for it and
// who takes it next is the clock's (`order`): a thread blocked on it waits in
// machine time and never stalls the clock. The real mutex beside it, taken
// after `order` and let go before, gives the memory ordering of a lock.
struct HostMutex {
  explicit HostMutex(long f) : flags(f), order((f & SYSTHREAD_MUTEX_RECURSIVE) != 0) {}
  long flags;
  std::mutex plain;
  std::recursive_mutex recursive;
  tzsim::clock::Lock order;
};

struct BlockHeader {
  long size;
  long pad[3];  // keeps the payload 16-byte aligned on both widths
};

BlockHeader* header_of(void* p) { return reinterpret_cast<BlockHeader*>(p) - 1; }

std::atomic<size_t> g_live_blocks{0};

}  // namespace

extern "C" {

long systhread_mutex_new(t_systhread_mutex* pmutex, long flags) {
  if (!pmutex) return MAX_ERR_INVALID_PTR;
  *pmutex = new HostMutex(flags);
  return MAX_ERR_NONE;
}

long systhread_mutex_free(t_systhread_mutex pmutex) {
  delete static_cast<HostMutex*>(pmutex);
  return MAX_ERR_NONE;
}

long systhread_mutex_lock(t_systhread_mutex pmutex) {
  auto* m = static_cast<HostMutex*>(pmutex);
  if (!m) return MAX_ERR_INVALID_PTR;
  m->order.lock();
  if (m->flags & SYSTHREAD_MUTEX_RECURSIVE) m->recursive.lock();
  else m->plain.lock();
  return MAX_ERR_NONE;
}

long systhread_mutex_unlock(t_systhread_mutex pmutex) {
  auto* m = static_cast<HostMutex*>(pmutex);
  if (!m) return MAX_ERR_INVALID_PTR;
  if (m->flags & SYSTHREAD_MUTEX_RECURSIVE) m->recursive.unlock();
  else m->plain.unlock();
  m->order.unlock();
  return MAX_ERR_NONE;
}

long systhread_mutex_trylock(t_systhread_mutex pmutex) {
  auto* m = static_cast<HostMutex*>(pmutex);
  if (!m) return MAX_ERR_INVALID_PTR;
  if (!m->order.try_lock()) return 1;
  if (m->flags & SYSTHREAD_MUTEX_RECURSIVE) m->recursive.lock();
  else m->plain.lock();
  return MAX_ERR_NONE;
}

void* sysmem_newptr(long size) {
  if (size < 0) return nullptr;
  auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + static_cast<size_t>(size)));
  if (!h) return nullptr;
  h->size = size;
  ++g_live_blocks;
  return h + 1;
}

void* sysmem_newptrclear(long size) {
  void* p = sysmem_newptr(size);
  if (p) std::memset(p, 0, static_cast<size_t>(size));
  return p;
}

void* sysmem_resizeptr(void* ptr, long newsize) {
  if (!ptr) return sysmem_newptr(newsize);
  if (newsize < 0) return nullptr;
  auto* h = static_cast<BlockHeader*>(std::realloc(header_of(ptr), sizeof(BlockHeader) + static_cast<size_t>(newsize)));
  if (!h) return nullptr;
  h->size = newsize;
  return h + 1;
}

void* sysmem_resizeptrclear(void* ptr, long newsize) {
  long old = ptr ? header_of(ptr)->size : 0;
  void* p = sysmem_resizeptr(ptr, newsize);
  if (p && newsize > old) std::memset(static_cast<char*>(p) + old, 0, static_cast<size_t>(newsize - old));
  return p;
}

long sysmem_ptrsize(void* ptr) { return ptr ? header_of(ptr)->size : 0; }

void sysmem_freeptr(void* ptr) {
  if (!ptr) return;
  std::free(header_of(ptr));
  --g_live_blocks;
}

void sysmem_copyptr(const void* src, void* dst, long bytes) {
  if (src && dst && bytes > 0) std::memmove(dst, src, static_cast<size_t>(bytes));
}

}  // extern "C"

namespace {
short g_max_version = 0x0822;  // 8.2.2
}

namespace tzhost_api {
void set_max_version(short version) { g_max_version = version; }
size_t live_host_block_count() { return g_live_blocks.load(); }
}  // namespace tzhost_api

extern "C" short maxversion(void) { return g_max_version; }
