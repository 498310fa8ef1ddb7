// The infrared gamma lookup eight pixels at a time (AVX2 gathers, chosen at
// run time): each output element is the table's entry, as the per-pixel
// lookup gives it.
#include <immintrin.h>

#include <cstdint>

#include "frames/depth_kernel.h"

namespace {

inline __m256i indices_at(const uint16_t* ir) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ir)));
}

// Gathers of every lane, written as masked gathers over zeros (the plain
// forms start from an undefined register, which the compiler warns about).
inline __m256i gather32(const int* table, __m256i index, const int scale) {
  const __m256i all = _mm256_set1_epi32(-1);
  switch (scale) {
    case 1: return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), table, index, all, 1);
    case 2: return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), table, index, all, 2);
    default: return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), table, index, all, 4);
  }
}

inline __m256d gather64(const double* table, __m128i index) {
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, index, all, 8);
}

}  // namespace

long ir_gamma_look_up32_avx2(const uint16_t* ir, long width, const void* table, void* out) {
  const auto* t = static_cast<const int*>(table);
  auto* o = static_cast<char*>(out);
  long x = 0;
  for (; x + 16 <= width; x += 16) {
    // Two gathers in flight hide more of each one's latency.
    const __m256i a = gather32(t, indices_at(ir + x), 4);
    const __m256i b = gather32(t, indices_at(ir + x + 8), 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * x), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * x + 32), b);
  }
  for (; x + 8 <= width; x += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * x), gather32(t, indices_at(ir + x), 4));
  return x;
}

long ir_gamma_look_up16_avx2(const uint16_t* ir, long width, const uint16_t* table, int32_t* out) {
  // Each gather reads two entries from the one wanted on; the table's spare
  // entry keeps the last one's read inside it. The low half is the entry.
  const auto* t = reinterpret_cast<const int*>(table);
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  long x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i a = gather32(t, indices_at(ir + x), 2);
    const __m256i b = gather32(t, indices_at(ir + x + 8), 2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_and_si256(a, low));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8), _mm256_and_si256(b, low));
  }
  for (; x + 8 <= width; x += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_and_si256(gather32(t, indices_at(ir + x), 2), low));
  return x;
}

long ir_gamma_look_up64_avx2(const uint16_t* ir, long width, const double* table, double* out) {
  long x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i i = indices_at(ir + x);
    _mm256_storeu_pd(out + x, gather64(table, _mm256_castsi256_si128(i)));
    _mm256_storeu_pd(out + x + 4, gather64(table, _mm256_extracti128_si256(i, 1)));
  }
  return x;
}

long ir_gamma_look_up8_avx2(const uint16_t* ir, long width, const uint8_t* table, uint8_t* out) {
  // Each gather reads four bytes from the entry on; the table's padding
  // keeps the last entries' reads inside it. The low byte is the entry.
  const auto* t = reinterpret_cast<const int*>(table);
  const __m256i lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                            0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i halves = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
  long x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i g = gather32(t, indices_at(ir + x), 1);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(g, lowBytes), halves);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(packed));
  }
  return x;
}
