#include "tzcom/object_heap.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "tzsim/race.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TZCOM_HEAP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TZCOM_HEAP_ASAN 1
#endif
#ifdef TZCOM_HEAP_ASAN
#include <sanitizer/asan_interface.h>
#define TZCOM_HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TZCOM_HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TZCOM_HEAP_POISON(p, n) ((void)(p), (void)(n))
#define TZCOM_HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif
// Under the thread sanitizer every object comes from the process heap: a
// block reused here would carry its last owner's accesses, which the
// sanitizer would take for a race, its lock being hidden (tzsim/race.h).
#if defined(__SANITIZE_THREAD__)
constexpr bool kHeapReuses = false;
#else
constexpr bool kHeapReuses = true;
#endif

namespace tzcom {

namespace {

// Every block starts with a header holding its size class, which keeps the
// object behind it aligned as `new` would.
constexpr size_t kHeapGranule = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;
constexpr size_t kHeapHeader = kHeapGranule;
constexpr size_t kHeapSlabBytes = 64 * 1024;
// Larger objects (none of the runtimes has one) go to the process heap;
// class 0 marks them.
constexpr size_t kHeapClasses = 8192 / kHeapGranule + 1;

struct FreeBlock {
  FreeBlock* next;
};

struct ObjectHeap {
  tzsim::race::RuntimeMutex lock;
  FreeBlock* free[kHeapClasses] = {};
  std::vector<unsigned char*> slabs;  // kept for good: the leak checker sees the objects through them
  unsigned char* carve = nullptr;     // the unused rest of the newest slab
  size_t carve_left = 0;
};

ObjectHeap& object_heap() {
  // Never destroyed: objects are freed during the process's exit too.
  static ObjectHeap* heap = new ObjectHeap;
  return *heap;
}

size_t& slab_total() {
  static size_t bytes = 0;
  return bytes;
}

void* with_header(unsigned char* raw, size_t size_class) {
  *reinterpret_cast<size_t*>(raw) = size_class;
  return raw + kHeapHeader;
}

}  // namespace

void* object_heap_take(size_t bytes) noexcept {
  if (bytes > SIZE_MAX - kHeapHeader - kHeapGranule) return nullptr;
  const size_t size_class = (bytes + kHeapHeader + kHeapGranule - 1) / kHeapGranule;
  if (size_class >= kHeapClasses || !kHeapReuses) {
    auto* raw = static_cast<unsigned char*>(std::malloc(bytes + kHeapHeader));
    return raw ? with_header(raw, 0) : nullptr;
  }
  const size_t block_bytes = size_class * kHeapGranule;
  ObjectHeap& heap = object_heap();
  std::lock_guard<tzsim::race::RuntimeMutex> g(heap.lock);
  if (FreeBlock* reused = heap.free[size_class]) {
    TZCOM_HEAP_UNPOISON(reused, block_bytes);
    heap.free[size_class] = reused->next;
    return with_header(reinterpret_cast<unsigned char*>(reused), size_class);
  }
  if (heap.carve_left < block_bytes) {
    // The rest of the old slab stays unused: at most one block's worth.
    auto* slab = static_cast<unsigned char*>(std::malloc(kHeapSlabBytes));
    if (!slab) return nullptr;
    try {
      heap.slabs.push_back(slab);
    } catch (...) {
      std::free(slab);
      return nullptr;
    }
    slab_total() += kHeapSlabBytes;
    heap.carve = slab;
    heap.carve_left = kHeapSlabBytes;
  }
  unsigned char* raw = heap.carve;
  heap.carve += block_bytes;
  heap.carve_left -= block_bytes;
  return with_header(raw, size_class);
}

void object_heap_give(void* block) noexcept {
  if (!block) return;
  unsigned char* raw = static_cast<unsigned char*>(block) - kHeapHeader;
  const size_t size_class = *reinterpret_cast<size_t*>(raw);
  if (size_class == 0) {
    std::free(raw);
    return;
  }
  ObjectHeap& heap = object_heap();
  std::lock_guard<tzsim::race::RuntimeMutex> g(heap.lock);
  auto* freed = reinterpret_cast<FreeBlock*>(raw);
  freed->next = heap.free[size_class];
  heap.free[size_class] = freed;
  // A call through a pointer to a block given back is reported as a
  // use after free, as for any freed memory.
  TZCOM_HEAP_POISON(raw, size_class * kHeapGranule);
}

size_t object_heap_slab_bytes() noexcept {
  std::lock_guard<tzsim::race::RuntimeMutex> g(object_heap().lock);
  return slab_total();
}

}  // namespace tzcom

#undef TZCOM_HEAP_POISON
#undef TZCOM_HEAP_UNPOISON
#undef TZCOM_HEAP_ASAN
