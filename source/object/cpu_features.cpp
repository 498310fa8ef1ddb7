#include "object/cpu_features.h"

#include <immintrin.h>

#include <cstring>

#include "tz_windows.h"

namespace {

// XGETBV 0; only valid once CPUID reports OSXSAVE.
__attribute__((target("xsave"))) unsigned long long read_xcr0() { return _xgetbv(0); }

}  // namespace

CpuFeatures::CpuFeatures() {
  std::array<int, 4> regs{};
  __cpuidex(regs.data(), 0, 0);
  highestStandardLeaf = regs[0];
  for (int leaf = 0; leaf <= highestStandardLeaf; ++leaf) {
    __cpuidex(regs.data(), leaf, 0);
    standardLeaves.push_back(regs);
  }

  char vendorText[13] = {};
  if (!standardLeaves.empty()) {
    std::memcpy(vendorText + 0, &standardLeaves[0][1], 4);
    std::memcpy(vendorText + 4, &standardLeaves[0][3], 4);
    std::memcpy(vendorText + 8, &standardLeaves[0][2], 4);
  }
  vendor = vendorText;
  isIntel = vendor == "GenuineIntel";
  isAmd = vendor == "AuthenticAMD";

  // Below leaf 1 the feature words stay 0, so feature checks fail.
  if (highestStandardLeaf >= 1) {
    leaf1Ecx = static_cast<unsigned>(standardLeaves[1][2]);
    leaf1Edx = static_cast<unsigned>(standardLeaves[1][3]);
  }
  if ((leaf1Ecx >> 27) & 1u) xcr0 = read_xcr0();
  if (highestStandardLeaf >= 7) {
    leaf7Ebx = static_cast<unsigned>(standardLeaves[7][1]);
    leaf7Ecx = static_cast<unsigned>(standardLeaves[7][2]);
  }

  __cpuidex(regs.data(), static_cast<int>(0x80000000u), 0);
  highestExtendedLeaf = static_cast<unsigned>(regs[0]);
  // A bogus highest leaf must not make the table enormous.
  if (highestExtendedLeaf >= 0x80000000u && highestExtendedLeaf <= 0x800000FFu) {
    for (unsigned leaf = 0x80000000u; leaf <= highestExtendedLeaf; ++leaf) {
      __cpuidex(regs.data(), static_cast<int>(leaf), 0);
      extendedLeaves.push_back(regs);
    }
  }
  if (extendedLeaves.size() > 1) {
    extLeaf1Ecx = static_cast<unsigned>(extendedLeaves[1][2]);
    extLeaf1Edx = static_cast<unsigned>(extendedLeaves[1][3]);
  }
  if (extendedLeaves.size() > 4) {
    char brandText[49] = {};
    for (int i = 0; i < 3; ++i) std::memcpy(brandText + 16 * i, extendedLeaves[2 + i].data(), 16);
    brand = brandText;
  }
}

namespace {
CpuFeatures init_cpu_features() { return CpuFeatures(); }
}  // namespace

// Built by static initialisation, before the module entry runs; destroyed
// when the library is unloaded.
const CpuFeatures g_cpuFeatures = init_cpu_features();
