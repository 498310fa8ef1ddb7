/*
 * Hands out heap blocks aligned to kBufferAlignment, each preceded by a header that records the
 * requested size, so resizing and size queries need no other bookkeeping. Every allocation first
 * passes a mutex-guarded test hook that can make a chosen run of allocations return null. A
 * live-block counter rises on each successful allocation and falls on each free.
 * realloc_aligned_buffer builds on these functions to free, create, resize or keep a buffer
 * through its pointer.
 */
#include "frames/aligned_buffer.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Each block is preceded by a header of one alignment unit holding its size,
// so the payload stays aligned and the size can be read back.
constexpr size_t kHeaderBytes = kBufferAlignment;

struct BlockHeader {
  size_t size;
};
static_assert(sizeof(BlockHeader) <= kHeaderBytes, "the size fits in the header");

// The test hook: allocations still to pass, then allocations to fail.
std::mutex g_hookMutex;
// Allocations to let through before the injected failures begin; g_failuresLeft at 0 turns the
// hook off.
long g_passBeforeFailure = 0;
long g_failuresLeft = 0;
std::atomic<long> g_liveBlocks{0};

// True when the hook says this allocation is one to fail.
bool injected_failure() {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  if (g_failuresLeft == 0) return false;
  if (g_passBeforeFailure > 0) {
    --g_passBeforeFailure;
    return false;
  }
  --g_failuresLeft;
  return true;
}

BlockHeader* header_of(const void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(const_cast<void*>(block)) - kHeaderBytes);
}

}  // namespace

void* aligned_buffer_alloc(size_t size) {
  // The size test keeps kHeaderBytes + size from wrapping, and the hook is asked before any memory
  // is taken.
  if (size > SIZE_MAX - kHeaderBytes || injected_failure()) return nullptr;
  void* raw = nullptr;
  if (posix_memalign(&raw, kBufferAlignment, kHeaderBytes + size) != 0) return nullptr;
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = size;
  g_liveBlocks.fetch_add(1);
  // Because the header fills one whole alignment unit, the payload is aligned too: raw at a
  // multiple of 64 gives a payload at raw + 64.
  return static_cast<unsigned char*>(raw) + kHeaderBytes;
}

size_t aligned_buffer_size(const void* block) { return block ? header_of(block)->size : 0; }

void* aligned_buffer_resize(void* block, size_t size) {
  if (!block) return aligned_buffer_alloc(size);
  // Always a new block and a copy, never growth in place; the old block is freed only once the new
  // one exists, so a failure leaves it intact.
  void* fresh = aligned_buffer_alloc(size);
  if (!fresh) return nullptr;
  size_t keep = aligned_buffer_size(block) < size ? aligned_buffer_size(block) : size;
  std::memcpy(fresh, block, keep);
  aligned_buffer_free(block);
  return fresh;
}

void aligned_buffer_free(void* block) {
  if (!block) return;
  std::free(header_of(block));
  g_liveBlocks.fetch_sub(1);
}

HRESULT realloc_aligned_buffer(void** buffer, size_t size) {
  if (size == 0) {
    if (*buffer) {
      aligned_buffer_free(*buffer);
      *buffer = nullptr;
    }
    return S_OK;
  }
  if (!*buffer) {
    *buffer = aligned_buffer_alloc(size);
    return *buffer ? S_OK : E_OUTOFMEMORY;
  }
  // A block already of this size is kept as it is, without a copy.
  if (aligned_buffer_size(*buffer) != size) {
    void* resized = aligned_buffer_resize(*buffer, size);
    if (!resized) return E_OUTOFMEMORY;
    *buffer = resized;
  }
  return S_OK;
}

void aligned_buffer_fail_allocation(long n) { aligned_buffer_fail_allocations(n, 1); }

void aligned_buffer_fail_allocations(long n, long count) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  const bool on = n > 0 && count > 0;
  // Example: n = 3 and count = 2 store 2 passes and 2 failures, so the 3rd and 4th allocations
  // fail and the 5th succeeds.
  g_passBeforeFailure = on ? n - 1 : 0;
  g_failuresLeft = on ? count : 0;
}

long aligned_buffer_live_blocks() { return g_liveBlocks.load(); }
