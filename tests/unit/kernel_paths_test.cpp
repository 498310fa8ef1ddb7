// Which kernel paths this run tests: the per-pixel path and every vector
// path the processor has, each of which the kernel tests compare with the
// per-pixel one. scripts/test.sh prints the line this test writes for each
// variant. The emulated 32-bit run gives qemu a processor model without
// AVX2 (repro/avx2_gather_index.cpp shows why): there the AVX2 and AVX-512
// paths are left to the native 64-bit suites, and those run the AVX-512
// path only on a processor that has it (the line says when they did not).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "color_fixture.h"
#include "frames/depth_cloud.h"

namespace {

TEST(KernelPaths, EveryPathOfThisProcessorCanBeTaken) {
  colortest::init_tables_once();
  std::string depth = "scalar";
  for (CloudPath p : {CloudPath::Scalar, CloudPath::Sse2, CloudPath::Avx2, CloudPath::Avx512}) {
    cloud_force_path(p);
    const bool taken = cloud_active_path() == p;
    if (p == CloudPath::Sse2) {
      EXPECT_TRUE(taken) << "SSE2 is every processor's";
    }
    if (p == CloudPath::Avx2) {
      EXPECT_EQ(taken, g_cpuFeatures.hasAvx2());
    }
    if (p == CloudPath::Avx512) {
      EXPECT_EQ(taken, g_cpuFeatures.hasAvx512());
    }
    const char* names[] = {"", " sse2", " avx2", " avx512"};
    if (taken && p != CloudPath::Scalar) depth += names[static_cast<int>(p)];
  }
  cloud_clear_forced_path();
  EXPECT_EQ(cloud_machine_path(), g_cpuFeatures.hasAvx512() ? CloudPath::Avx512
                                  : g_cpuFeatures.hasAvx2() ? CloudPath::Avx2
                                                            : CloudPath::Sse2);

  std::string colour = "scalar";
  for (ColorPath p : colortest::vector_paths()) colour += std::string(" ") + colortest::path_name(p);
  EXPECT_EQ(color_machine_path(), colortest::vector_paths().empty() ? ColorPath::Scalar
                                                                   : colortest::vector_paths().back());
  // A forced colour path the processor lacks gives the machine's, as the
  // depth kernel's does.
  const struct {
    ColorPath path;
    bool has;
  } colourPaths[] = {{ColorPath::Scalar, true},
                     {ColorPath::Ssse3, g_cpuFeatures.hasSsse3()},
                     {ColorPath::Avx2, g_cpuFeatures.hasAvx2()},
                     {ColorPath::Avx512, g_cpuFeatures.hasAvx512()}};
  for (const auto& c : colourPaths) {
    color_force_path(c.path);
    EXPECT_EQ(color_active_path(), c.has ? c.path : color_machine_path()) << colortest::path_name(c.path);
  }
  color_clear_forced_path();
  EXPECT_EQ(color_active_path(), color_machine_path());
  std::printf("kernel paths tested (%d-bit): depth, infrared and point cloud: %s; colour: %s%s\n",
              static_cast<int>(8 * sizeof(void*)), depth.c_str(), colour.c_str(),
              g_cpuFeatures.hasAvx512() ? ""
              : g_cpuFeatures.hasAvx2() ? " (processor without AVX-512: the AVX-512 depth and colour paths not run here)"
                                        : " (processor without AVX2: AVX2 and AVX-512 paths not run here)");
}

}  // namespace
