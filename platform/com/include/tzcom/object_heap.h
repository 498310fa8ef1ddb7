// The memory of the runtimes' objects. A freed object stays behind as a
// tombstone for thousands of later frees (runtime.h), so these small blocks
// outlive whatever was allocated around them. Taken from the process heap,
// they were strewn through the ranges of the large buffers that come and go
// with every open and close, and kept each of those ranges from being used
// again for a buffer of its size: the heap grew by a buffer per cycle. They
// come from slabs of their own instead, reused by size.
#pragma once

#include <cstddef>
#include <new>

namespace tzcom {

// A block of at least `bytes`, aligned as `new` aligns; null when memory is
// exhausted.
void* object_heap_take(size_t bytes) noexcept;
// Gives back a block of object_heap_take (null is ignored).
void object_heap_give(void* block) noexcept;

// Bytes in the slabs taken from the process so far: grows only while more
// objects and tombstones are held at once than ever before.
size_t object_heap_slab_bytes() noexcept;

// For the containers that live as long as the tombstones (the ledger's
// index and graveyard).
template <class T>
struct ObjectHeapAllocator {
  using value_type = T;
  ObjectHeapAllocator() = default;
  template <class U>
  ObjectHeapAllocator(const ObjectHeapAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    if (void* block = object_heap_take(n * sizeof(T))) return static_cast<T*>(block);
    throw std::bad_alloc();
  }
  void deallocate(T* block, size_t) noexcept { object_heap_give(block); }
  template <class U>
  bool operator==(const ObjectHeapAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const ObjectHeapAllocator<U>&) const noexcept {
    return false;
  }
};

}  // namespace tzcom
