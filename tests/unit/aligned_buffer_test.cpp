/*
 * Tests realloc_aligned_buffer. It allocates 64-byte-aligned blocks that report their size,
 * resizes them keeping the common prefix, frees at size 0, and on failure returns E_OUTOFMEMORY
 * with the old block untouched. Armed with N, the failure hook fails the Nth allocation from then
 * on, and only that one. Each test starts with the hook off and must end with as many live blocks
 * as it began with.
 */
#include "frames/aligned_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Turns the failure hook off and checks that a test left no block behind.
class AlignedBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    aligned_buffer_fail_allocation(0);
    // Keeping the count at start means the leak check in TearDown measures only this test's
    // blocks.
    live_at_start_ = aligned_buffer_live_blocks();
  }
  void TearDown() override {
    // Turned off again in case an assertion stopped the test while the hook was armed.
    aligned_buffer_fail_allocation(0);
    EXPECT_EQ(aligned_buffer_live_blocks(), live_at_start_) << "a block leaked";
  }
  long live_at_start_ = 0;
};

// On a cache line, so the kernels' widest stores never straddle two.
bool aligned_to_line(const void* p) { return reinterpret_cast<uintptr_t>(p) % 64 == 0; }

TEST_F(AlignedBufferTest, AllocatesAlignedBlocksThatKnowTheirSize) {
  void* buffer = nullptr;
  // The same pointer is reused, so each size resizes the previous block instead of allocating a
  // fresh one.
  for (size_t size : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1736704}}) {
    ASSERT_EQ(realloc_aligned_buffer(&buffer, size), S_OK) << size;
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(aligned_to_line(buffer)) << size;
    EXPECT_EQ(aligned_buffer_size(buffer), size);
    std::memset(buffer, 0xAB, size);  // the whole block is usable
  }
  EXPECT_EQ(realloc_aligned_buffer(&buffer, 0), S_OK);
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(AlignedBufferTest, SizeZeroOnNullAndSameSizeDoNothing) {
  void* buffer = nullptr;
  EXPECT_EQ(realloc_aligned_buffer(&buffer, 0), S_OK);
  EXPECT_EQ(buffer, nullptr);

  ASSERT_EQ(realloc_aligned_buffer(&buffer, 64), S_OK);
  void* first = buffer;
  // A block of the requested size is not touched, even when allocation
  // would fail now.
  aligned_buffer_fail_allocation(1);
  // The same size returns at once, so the armed hook is never reached.
  EXPECT_EQ(realloc_aligned_buffer(&buffer, 64), S_OK);
  EXPECT_EQ(buffer, first);
  aligned_buffer_fail_allocation(0);
  free_aligned_buffer(&buffer);
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(AlignedBufferTest, ResizeKeepsTheCommonPrefix) {
  unsigned char* buffer = nullptr;
  ASSERT_EQ(realloc_aligned_buffer(&buffer, 32), S_OK);
  for (int i = 0; i < 32; ++i) buffer[i] = static_cast<unsigned char>(i);
  // Growing copies the first 32 bytes; shrinking to 8 then keeps the first 8.
  ASSERT_EQ(realloc_aligned_buffer(&buffer, 4096), S_OK);
  EXPECT_TRUE(aligned_to_line(buffer));
  for (int i = 0; i < 32; ++i) ASSERT_EQ(buffer[i], i);
  ASSERT_EQ(realloc_aligned_buffer(&buffer, 8), S_OK);
  EXPECT_EQ(aligned_buffer_size(buffer), 8u);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(buffer[i], i);
  free_aligned_buffer(&buffer);
}

TEST_F(AlignedBufferTest, FailedAllocationLeavesThePointerAsItWas) {
  void* buffer = nullptr;
  aligned_buffer_fail_allocation(1);
  EXPECT_EQ(realloc_aligned_buffer(&buffer, 100), E_OUTOFMEMORY);
  EXPECT_EQ(buffer, nullptr);

  ASSERT_EQ(realloc_aligned_buffer(&buffer, 100), S_OK);  // the hook fired once only
  std::memset(buffer, 0x5A, 100);
  void* old = buffer;
  aligned_buffer_fail_allocation(1);
  EXPECT_EQ(realloc_aligned_buffer(&buffer, 200), E_OUTOFMEMORY);
  ASSERT_EQ(buffer, old) << "the old block stays in place";
  EXPECT_EQ(aligned_buffer_size(buffer), 100u);
  EXPECT_EQ(static_cast<unsigned char*>(buffer)[99], 0x5A);
  free_aligned_buffer(&buffer);
}

TEST_F(AlignedBufferTest, HookCountsAllocationsFromNow) {
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  // With 3, the first two allocations succeed and the third fails. The fourth succeeds because the
  // hook has already fired.
  aligned_buffer_fail_allocation(3);
  EXPECT_EQ(realloc_aligned_buffer(&a, 10), S_OK);
  EXPECT_EQ(realloc_aligned_buffer(&b, 10), S_OK);
  EXPECT_EQ(realloc_aligned_buffer(&c, 10), E_OUTOFMEMORY);
  EXPECT_EQ(realloc_aligned_buffer(&c, 10), S_OK);
  free_aligned_buffer(&a);
  free_aligned_buffer(&b);
  free_aligned_buffer(&c);
}

TEST_F(AlignedBufferTest, ImpossibleSizeIsOutOfMemory) {
  void* buffer = nullptr;
  // Sizes at and just below SIZE_MAX report out of memory and leave the pointer null.
  EXPECT_EQ(realloc_aligned_buffer(&buffer, SIZE_MAX), E_OUTOFMEMORY);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(realloc_aligned_buffer(&buffer, SIZE_MAX - 8), E_OUTOFMEMORY);
  EXPECT_EQ(buffer, nullptr);
}

}  // namespace
