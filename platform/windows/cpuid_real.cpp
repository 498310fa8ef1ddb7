// The processor's own CPUID. Kept apart from the Windows declarations:
// <cpuid.h> has its own __cpuidex.
#include <cpuid.h>

#include <cstdint>

namespace tzwin {

void real_cpuid(int leaf, int subleaf, int regs[4]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(static_cast<unsigned>(leaf), static_cast<unsigned>(subleaf), a, b, c, d);
  regs[0] = static_cast<int>(a);
  regs[1] = static_cast<int>(b);
  regs[2] = static_cast<int>(c);
  regs[3] = static_cast<int>(d);
}

}  // namespace tzwin
