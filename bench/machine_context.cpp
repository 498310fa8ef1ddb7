// Every benchmark run starts by saying which machine it describes: the
// processor, its cache sizes and the instruction sets the kernels take on
// it (printed in the run's context, before the table).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "cache_regimes.h"
#include "frames/color_band.h"
#include "frames/color_path_choice.h"
#include "object/cpu_features.h"

namespace {

std::string processor_name() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  return "unknown";
}

std::string kib(long bytes) { return bytes > 0 ? std::to_string(bytes / 1024) + " KiB" : "?"; }

const char* colour_path_name(ColorPath p) {
  switch (p) {
    case ColorPath::Avx512: return "AVX-512";
    case ColorPath::Avx2: return "AVX2";
    case ColorPath::Ssse3: return "SSSE3";
    default: return "tables";
  }
}

// Runs before main, in no known order with the external's own start-up
// values, so it reads the processor itself and names the paths the kernels
// will choose from the same features.
int describe() {
  const CpuFeatures cpu;
  const std::string name = processor_name();
  benchmark::AddCustomContext("processor", name == "unknown" ? cpu.brand : name);
  benchmark::AddCustomContext("caches", "L1d " + kib(sysconf(_SC_LEVEL1_DCACHE_SIZE)) + ", L2 " +
                                            kib(sysconf(_SC_LEVEL2_CACHE_SIZE)) + ", L3 " +
                                            kib(sysconf(_SC_LEVEL3_CACHE_SIZE)));
  benchmark::AddCustomContext("processor has", std::string("SSE2") + (cpu.hasSsse3() ? " SSSE3" : "") +
                                                   (cpu.hasAvx2() ? " AVX2" : "") +
                                                   (cpu.hasAvx512() ? " AVX-512 (F BW VL)" : ""));
  benchmark::AddCustomContext("colour path", colour_path_name(color_path_for(cpu)));
  benchmark::AddCustomContext("depth kernel path", cpu.hasAvx512() ? "AVX-512" : cpu.hasAvx2() ? "AVX2" : "SSE2");
  benchmark::AddCustomContext("rotating regime", "through " + std::to_string(rotating_bytes() >> 20) +
                                                     " MiB, more than the last-level cache");
  return 0;
}

const int kDescribed = describe();

}  // namespace
