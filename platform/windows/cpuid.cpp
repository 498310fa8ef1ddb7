// __cpuidex: the real processor's answer, with the machine's overrides.
#include "win_internal.h"

namespace tzwin {
void real_cpuid(int leaf, int subleaf, int regs[4]);
}

extern "C" void __cpuidex(int cpuInfo[4], int function, int subfunction) {
  tzwin::real_cpuid(function, subfunction, cpuInfo);
  if (function != 1 && !(function == 7 && subfunction == 0)) return;
  int ssse3, avx2;
  {
    std::lock_guard<std::mutex> lock(tzsim::detail::state_mutex());
    ssse3 = tzsim::detail::state().ssse3_override;
    avx2 = tzsim::detail::state().avx2_override;
  }
  // Leaf 1 ECX bit 9: SSSE3; leaf 7 EBX bit 5: AVX2.
  const int override_of = function == 1 ? ssse3 : avx2;
  const int reg = function == 1 ? 2 : 1;
  const unsigned bit = function == 1 ? 1u << 9 : 1u << 5;
  unsigned value = static_cast<unsigned>(cpuInfo[reg]);
  if (override_of == 0) value &= ~bit;
  if (override_of == 1) value |= bit;
  cpuInfo[reg] = static_cast<int>(value);
}
