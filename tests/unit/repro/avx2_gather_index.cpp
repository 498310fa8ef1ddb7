// Why the AVX2 infrared gamma lookups gave 0 under qemu-i386 7.2.
//
// A gather (vpgatherdd) names its index vector in the SIB byte's index
// field. There the number 4 means "no index" for ordinary addresses, but a
// gather's index is always a vector register, so 4 is ymm4. qemu 7.2 takes
// it as "no index": every lane reads the table's first entry. Which register
// holds the index is the compiler's choice: in the 32-bit build the char
// and narrow long gamma lookups gather with their index in ymm4
// (`vpgatherdd %ymm5,(%ebx,%ymm4,1),%ymm0`), hence 0 in the infrared at
// every pixel or at half of them. The same program is right natively.
//
// Built as `repro_avx2_gather_index` (with -mavx2), it gathers with the
// index in each of ymm1 .. ymm7. Under `qemu-i386 -cpu max` (or
// qemu-x86_64):
//   index in ymm4: WRONG (lane 0: 1000, want 1003)
// and exit 1; natively every line says "right". Where the processor lacks
// AVX2 (the emulated 32-bit suite runs qemu with `-cpu max,-avx2` for this
// reason) it exits 77, which ctest shows as skipped.
#include <cstdio>

namespace {

#define TZ_GATHER_WITH_INDEX_IN(IDX, MASK)                                                   \
  void gather_##IDX(const int* table, const int* index, int* out) {                          \
    __asm__ volatile("vmovdqu (%1), %%" #IDX "\n\t"                                          \
                     "vpcmpeqd %%" #MASK ", %%" #MASK ", %%" #MASK "\n\t"                     \
                     "vpxor %%ymm0, %%ymm0, %%ymm0\n\t"                                      \
                     "vpgatherdd %%" #MASK ", (%0,%%" #IDX ",4), %%ymm0\n\t"                  \
                     "vmovdqu %%ymm0, (%2)\n\t"                                              \
                     "vzeroupper"                                                            \
                     :                                                                       \
                     : "r"(table), "r"(index), "r"(out)                                      \
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "memory"); \
  }
TZ_GATHER_WITH_INDEX_IN(ymm1, ymm7)
TZ_GATHER_WITH_INDEX_IN(ymm2, ymm7)
TZ_GATHER_WITH_INDEX_IN(ymm3, ymm7)
TZ_GATHER_WITH_INDEX_IN(ymm4, ymm7)
TZ_GATHER_WITH_INDEX_IN(ymm5, ymm7)
TZ_GATHER_WITH_INDEX_IN(ymm6, ymm7)
TZ_GATHER_WITH_INDEX_IN(ymm7, ymm6)

}  // namespace

int main() {
  if (!__builtin_cpu_supports("avx2")) {
    std::puts("processor without AVX2: nothing to gather");
    return 77;
  }
  int table[64];
  for (int i = 0; i < 64; ++i) table[i] = 1000 + i;
  const int index[8] = {3, 9, 0, 63, 17, 5, 40, 22};
  const struct {
    const char* name;
    void (*gather)(const int*, const int*, int*);
  } registers[] = {{"ymm1", gather_ymm1}, {"ymm2", gather_ymm2}, {"ymm3", gather_ymm3}, {"ymm4", gather_ymm4},
                   {"ymm5", gather_ymm5}, {"ymm6", gather_ymm6}, {"ymm7", gather_ymm7}};
  int wrong = 0;
  for (const auto& r : registers) {
    int out[8];
    r.gather(table, index, out);
    int bad = 0;
    for (int i = 0; i < 8; ++i) bad += out[i] != table[index[i]];
    std::printf("index in %s: %s (lane 0: %d, want %d)\n", r.name, bad ? "WRONG" : "right", out[0], table[index[0]]);
    wrong += bad != 0;
  }
  return wrong ? 1 : 0;
}
