// __cpuidex: the real processor's answer, with the machine's overrides.
#include "win_internal.h"

namespace tzwin {
void real_cpuid(int leaf, int subleaf, int regs[4]);
}

extern "C" void __cpuidex(int cpuInfo[4], int function, int subfunction) {
  tzwin::real_cpuid(function, subfunction, cpuInfo);
  if (function != 1) return;
  int ssse3;
  {
    std::lock_guard<std::mutex> lock(tzsim::detail::state_mutex());
    ssse3 = tzsim::detail::state().ssse3_override;
  }
  const unsigned bit = 1u << 9;  // leaf 1 ECX: SSSE3
  unsigned ecx = static_cast<unsigned>(cpuInfo[2]);
  if (ssse3 == 0) ecx &= ~bit;
  if (ssse3 == 1) ecx |= bit;
  cpuInfo[2] = static_cast<int>(ecx);
}
