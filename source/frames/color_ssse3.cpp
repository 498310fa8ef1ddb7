// The 128-bit vector path (SSE2 and SSSE3's byte shuffle): one block of 16
// pixels per step. Built with -mssse3; run only where the processor has it.
#include <immintrin.h>

#include "frames/color_simd_core.h"

namespace {

struct Ssse3 {
  using I = __m128i;
  using F = __m128;
  // One 16-pixel block fills a register, so block indices and strides passed to the members below
  // are ignored.
  static constexpr long kBlocks = 1;

  static I zero() { return _mm_setzero_si128(); }
  static I set8(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
  static I set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
  static F setf(float v) { return _mm_set1_ps(v); }
  // One lane: the register is its block.
  static I broadcast(__m128i block) { return block; }
  // Unaligned 16-byte load, so p needs no alignment; the stride argument is unused because there
  // is only one block.
  static I from_blocks(const uint8_t* p, long) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static __m128i block(I v, int) { return v; }
  // Reads 32 bytes from p: a gets bytes 0..15 and b gets bytes 16..31.
  static void load_pairs(const uint8_t* p, I& a, I& b) { a = from_blocks(p, 32), b = from_blocks(p + 16, 32); }
  // Writes nothing and returns false, because this width has no wide store.
  template <bool S>
  static bool put_wide(uint8_t*, long, I, I) { return false; }
  template <bool S>
  static bool put_wide4(uint8_t*, long, I, I, I, I) { return false; }

  static I set32(int v) { return _mm_set1_epi32(v); }
  template <int N>
  static I srli16(I a) { return _mm_srli_epi16(a, N); }
  template <int N>
  static I slli16(I a) { return _mm_slli_epi16(a, N); }
  static I and_(I a, I b) { return _mm_and_si128(a, b); }
  static I or_(I a, I b) { return _mm_or_si128(a, b); }
  static I andnot(I a, I b) { return _mm_andnot_si128(a, b); }
  static I unpacklo8(I a, I b) { return _mm_unpacklo_epi8(a, b); }
  static I unpackhi8(I a, I b) { return _mm_unpackhi_epi8(a, b); }
  static I unpacklo16(I a, I b) { return _mm_unpacklo_epi16(a, b); }
  static I unpackhi16(I a, I b) { return _mm_unpackhi_epi16(a, b); }
  static I unpacklo64(I a, I b) { return _mm_unpacklo_epi64(a, b); }
  static I unpackhi64(I a, I b) { return _mm_unpackhi_epi64(a, b); }
  static I add32(I a, I b) { return _mm_add_epi32(a, b); }
  // Multiplies unsigned bytes of a by signed bytes of b and adds adjacent pairs into saturated
  // int16.
  static I maddubs(I a, I b) { return _mm_maddubs_epi16(a, b); }
  static I madd(I a, I b) { return _mm_madd_epi16(a, b); }
  // Per int16 lane, (a x b + 2^14) >> 15. This is the rounding high multiply that the table
  // header's red and blue formulas describe.
  static I mulhrs(I a, I b) { return _mm_mulhrs_epi16(a, b); }
  static I mullo16(I a, I b) { return _mm_mullo_epi16(a, b); }
  static I add16(I a, I b) { return _mm_add_epi16(a, b); }
  static I sub16(I a, I b) { return _mm_sub_epi16(a, b); }
  static I packs32(I a, I b) { return _mm_packs_epi32(a, b); }
  // Signed int16 to unsigned bytes, clamped to 0..255.
  static I packus16(I a, I b) { return _mm_packus_epi16(a, b); }
  // SSSE3 byte shuffle: a mask byte with its high bit set gives zero.
  static I shuffle8(I a, I m) { return _mm_shuffle_epi8(a, m); }
  template <int N>
  static I shuffle32(I a) { return _mm_shuffle_epi32(a, N); }
  template <int N>
  static I srai32(I a) { return _mm_srai_epi32(a, N); }
  template <int N>
  static I bslli(I a) { return _mm_bslli_si128(a, N); }
  template <int N>
  static I bsrli(I a) { return _mm_bsrli_si128(a, N); }

  static F cvt(I a) { return _mm_cvtepi32_ps(a); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F min(F a, F b) { return _mm_min_ps(a, b); }
  static F max(F a, F b) { return _mm_max_ps(a, b); }
  static F andnot_ps(F a, F b) { return _mm_andnot_ps(a, b); }
  static F castf(I a) { return _mm_castsi128_ps(a); }
  static I casti(F a) { return _mm_castps_si128(a); }
  static F unpacklo_ps(F a, F b) { return _mm_unpacklo_ps(a, b); }
  static F unpackhi_ps(F a, F b) { return _mm_unpackhi_ps(a, b); }
  // Takes the low two floats of a, then the low two of b, moved as one 64-bit lane each through
  // the double-precision unpack.
  static F lo64f(F a, F b) { return _mm_castpd_ps(_mm_unpacklo_pd(_mm_castps_pd(a), _mm_castps_pd(b))); }
  static F hi64f(F a, F b) { return _mm_castpd_ps(_mm_unpackhi_pd(_mm_castps_pd(a), _mm_castps_pd(b))); }
};

}  // namespace

// Runs one band through the shared core at 128-bit width.
void color_band_ssse3(const ColorBand& band) { ColorCore<Ssse3>::run(band); }
