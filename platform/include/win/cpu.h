// The CPUID intrinsic.
#pragma once

extern "C" void __cpuidex(int cpuInfo[4], int function, int subfunction);
