// The processor override, COM apartments per thread, the task allocator's
// count and case-insensitive comparison.
#include <thread>

#include "machine_fixture.h"

namespace tzplatform {
namespace {

using CpuComTest = MachineTest;

TEST_F(CpuComTest, Ssse3OverrideChangesOnlyItsBit) {
  int real[4], regs[4];
  // On x86, CPUID leaf 1 reports SSSE3 in bit 9 of ECX (regs[2]), and the override is expected to
  // change only that bit.
  __cpuidex(real, 1, 0);
  tzsim::set_cpu_ssse3(false);
  __cpuidex(regs, 1, 0);
  EXPECT_EQ(regs[2] & (1 << 9), 0);
  // Setting bit 9 in both values before comparing makes the check cover every other ECX bit.
  EXPECT_EQ(regs[2] | (1 << 9), real[2] | (1 << 9));
  // EAX of the same leaf is left alone as well.
  EXPECT_EQ(regs[0], real[0]);
  tzsim::set_cpu_ssse3(true);
  __cpuidex(regs, 1, 0);
  EXPECT_NE(regs[2] & (1 << 9), 0);
  // Clearing the overrides brings back the exact real ECX, not just bit 9.
  tzsim::clear_cpu_overrides();
  __cpuidex(regs, 1, 0);
  EXPECT_EQ(regs[2], real[2]);
}

TEST_F(CpuComTest, Avx2OverrideChangesOnlyItsBit) {
  int real[4], regs[4];
  // Leaf 7, subleaf 0 reports AVX2 in bit 5 of EBX (regs[1]).
  __cpuidex(real, 7, 0);
  tzsim::set_cpu_avx2(false);
  __cpuidex(regs, 7, 0);
  EXPECT_EQ(regs[1] & (1 << 5), 0);
  EXPECT_EQ(regs[1] | (1 << 5), real[1] | (1 << 5));
  EXPECT_EQ(regs[2], real[2]);
  tzsim::set_cpu_avx2(true);
  __cpuidex(regs, 7, 0);
  EXPECT_NE(regs[1] & (1 << 5), 0);
  __cpuidex(regs, 7, 1);  // other subleaves keep the real answer
  __cpuidex(real, 7, 1);
  EXPECT_EQ(regs[1], real[1]);
  tzsim::clear_cpu_overrides();
  __cpuidex(regs, 7, 0);
  __cpuidex(real, 7, 0);
  EXPECT_EQ(regs[1], real[1]);
}

TEST_F(CpuComTest, ComApartmentIsPerThread) {
  // The first call on a thread initialises it and returns S_OK. The second, in the same mode,
  // returns S_FALSE but is still counted.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  // Asking for another apartment model on the same thread fails and is not counted, so the count
  // stays at 2.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(tzsim::com_init_count(), 2);
  // Another thread can enter a single-threaded apartment of its own, because the apartment is kept
  // per thread.
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
  }).join();
  // One CoUninitialize is needed for each counted initialisation, so two calls bring the count
  // back to 0.
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(tzsim::com_init_count(), 0);
}

TEST_F(CpuComTest, TaskAllocatorIsCounted) {
  long before = tzsim::cotaskmem_outstanding();
  // A zero-byte request still returns a non-null block and is counted like any other.
  void* a = CoTaskMemAlloc(0);
  void* b = CoTaskMemAlloc(16);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(tzsim::cotaskmem_outstanding(), before + 2);
  CoTaskMemFree(a);
  CoTaskMemFree(b);
  // Freeing null leaves the count unchanged.
  CoTaskMemFree(nullptr);
  EXPECT_EQ(tzsim::cotaskmem_outstanding(), before);
}

TEST_F(CpuComTest, CaseInsensitiveComparison) {
  EXPECT_EQ(lstrcmpiA("Kinect20.Face.dll", "KINECT20.FACE.DLL"), 0);
  EXPECT_NE(lstrcmpiA("Kinect20.Face.dll", "Kinect20.Face.x64.dll"), 0);
  // "abc" against "ABD" compares 'c' with 'd' once case is ignored, so the result is negative.
  EXPECT_LT(lstrcmpiA("abc", "ABD"), 0);
  EXPECT_GT(lstrcmpiW(u"b", u"A"), 0);
}

}  // namespace
}  // namespace tzplatform
