// The processor's CPUID data, read once before the module entry runs.
#pragma once

#include <array>
#include <string>
#include <vector>

struct CpuFeatures {
  CpuFeatures();

  int highestStandardLeaf = 0;
  unsigned highestExtendedLeaf = 0;
  std::string vendor;
  std::string brand;
  bool isIntel = false;
  bool isAmd = false;
  unsigned leaf1Ecx = 0, leaf1Edx = 0;
  unsigned leaf7Ebx = 0, leaf7Ecx = 0;
  unsigned extLeaf1Ecx = 0, extLeaf1Edx = 0;
  // The register states the operating system saves (XCR0); 0 without
  // OSXSAVE.
  unsigned long long xcr0 = 0;
  std::vector<std::array<int, 4>> standardLeaves;
  std::vector<std::array<int, 4>> extendedLeaves;

  bool hasSsse3() const { return (leaf1Ecx >> 9) & 1u; }
  // AVX2, with the operating system saving the wide registers.
  bool hasAvx2() const {
    const bool avx = (leaf1Ecx >> 28) & 1u, osxsave = (leaf1Ecx >> 27) & 1u;
    return avx && osxsave && (xcr0 & 6u) == 6u && ((leaf7Ebx >> 5) & 1u);
  }
  // AVX-512 F, BW and VL besides AVX2, with the operating system saving the
  // mask and 512-bit registers too.
  bool hasAvx512() const {
    const bool f = (leaf7Ebx >> 16) & 1u, bw = (leaf7Ebx >> 30) & 1u, vl = (leaf7Ebx >> 31) & 1u;
    return hasAvx2() && f && bw && vl && (xcr0 & 0xE6u) == 0xE6u;
  }
};

extern const CpuFeatures g_cpuFeatures;
