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
  std::vector<std::array<int, 4>> standardLeaves;
  std::vector<std::array<int, 4>> extendedLeaves;

  bool hasSsse3() const { return (leaf1Ecx >> 9) & 1u; }
};

extern const CpuFeatures g_cpuFeatures;
