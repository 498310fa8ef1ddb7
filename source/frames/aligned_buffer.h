// Cache-line aligned blocks that know their own size, for the output-matrix
// and alignment buffers (the matrices reference them, so they must stay put
// between rebuilds and suit the vectorised kernels: a row that starts on a
// cache line lets their widest stores each fill one line instead of
// straddling two).
#pragma once

#include <cstddef>

#include "tz_windows.h"

constexpr size_t kBufferAlignment = 64;  // one cache line

// A block of `size` bytes aligned to kBufferAlignment, or null without
// memory (or for a size too large to describe). Contents are not cleared.
void* aligned_buffer_alloc(size_t size);
// The block's size as it was allocated; 0 for null.
size_t aligned_buffer_size(const void* block);
// A block of `size` bytes holding the common prefix of `block`; null without
// memory, and then `block` is untouched and still owned by the caller.
void* aligned_buffer_resize(void* block, size_t size);
// Frees a block of aligned_buffer_alloc / aligned_buffer_resize; null is
// ignored.
void aligned_buffer_free(void* block);

// Resizes the block at *buffer: size 0 frees it and nulls the pointer; a null
// pointer gets a new block; a block of another size is resized (the common
// prefix kept), one of the same size is left alone. S_OK, or E_OUTOFMEMORY
// with *buffer as it was.
HRESULT realloc_aligned_buffer(void** buffer, size_t size);

template <typename T>
HRESULT realloc_aligned_buffer(T** buffer, size_t size) {
  void* raw = *buffer;
  HRESULT hr = realloc_aligned_buffer(&raw, size);
  *buffer = static_cast<T*>(raw);
  return hr;
}

// Frees *buffer (when set) and nulls it.
template <typename T>
void free_aligned_buffer(T** buffer) {
  aligned_buffer_free(*buffer);
  *buffer = nullptr;
}

// Test hooks: make the n-th allocation from now fail (n >= 1; 0 turns the
// hook off), or `count` allocations in a row starting with the n-th; and
// count the blocks currently allocated.
void aligned_buffer_fail_allocation(long n);
void aligned_buffer_fail_allocations(long n, long count);
long aligned_buffer_live_blocks();
