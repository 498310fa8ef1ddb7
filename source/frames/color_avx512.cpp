// The 512-bit vector path: four blocks of 16 pixels per step, one in each
// 128-bit lane. Built with AVX-512 F and BW (and VL); run only where the
// processor has them and the operating system saves their registers.
// GCC 12's AVX-512 intrinsics start from a deliberately undefined register,
// which its uninitialised-use warnings report inside the intrinsics' header
// at every call (clang has no such warning): silenced for that header only,
// so this file's own code keeps them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "frames/color_simd_core.h"

namespace {

struct Avx512 {
  using I = __m512i;
  using F = __m512;
  static constexpr long kBlocks = 4;

  static I zero() { return _mm512_setzero_si512(); }
  static I set8(int v) { return _mm512_set1_epi8(static_cast<char>(v)); }
  static I set16(int v) { return _mm512_set1_epi16(static_cast<short>(v)); }
  static F setf(float v) { return _mm512_set1_ps(v); }
  static I broadcast(__m128i block) { return _mm512_broadcast_i32x4(block); }
  // Lane k from p + k * stride.
  static I from_blocks(const uint8_t* p, long stride) {
    if (stride == 16) return _mm512_loadu_si512(p);
    I v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)), 1);
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * stride)), 2);
    return _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * stride)), 3);
  }
  // Lane k of a from p + 32k, of b from p + 32k + 16: two whole loads and
  // a lane shuffle each.
  static void load_pairs(const uint8_t* p, I& a, I& b) {
    const I lo = _mm512_loadu_si512(p), hi = _mm512_loadu_si512(p + 64);
    a = _mm512_shuffle_i64x2(lo, hi, 0x88);  // lanes 0, 2 of each
    b = _mm512_shuffle_i64x2(lo, hi, 0xDD);  // lanes 1, 3 of each
  }
  static __m128i block(I v, int k) {
    switch (k) {
      case 0: return _mm512_castsi512_si128(v);
      case 1: return _mm512_extracti32x4_epi32(v, 1);
      case 2: return _mm512_extracti32x4_epi32(v, 2);
      default: return _mm512_extracti32x4_epi32(v, 3);
    }
  }
  // 32 bytes of each block k (lane k of v0, then of v1) at pa + k ds, in
  // 256-bit stores: always for plain stores, and for non-temporal ones
  // where every one is 32-byte aligned. False: not stored.
  template <bool S>
  static bool put_wide(uint8_t* pa, long ds, I v0, I v1) {
    if (S && ((reinterpret_cast<uintptr_t>(pa) | static_cast<uintptr_t>(ds)) & 31) != 0) return false;
    const I first = _mm512_permutex2var_epi64(v0, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), v1);
    const I second = _mm512_permutex2var_epi64(v0, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), v1);
    store256<S>(pa, _mm512_castsi512_si256(first));
    store256<S>(pa + ds, _mm512_extracti64x4_epi64(first, 1));
    store256<S>(pa + 2 * ds, _mm512_castsi512_si256(second));
    store256<S>(pa + 3 * ds, _mm512_extracti64x4_epi64(second, 1));
    return true;
  }
  // 64 bytes of each block k (lane k of v0, v1, v2, v3) at pa + k ds: the
  // lanes transposed, one whole store per block; non-temporal ones only
  // where every one is 64-byte aligned.
  template <bool S>
  static bool put_wide4(uint8_t* pa, long ds, I v0, I v1, I v2, I v3) {
    if (S && ((reinterpret_cast<uintptr_t>(pa) | static_cast<uintptr_t>(ds)) & 63) != 0) return false;
    const I t0 = _mm512_shuffle_i64x2(v0, v1, 0x44), t1 = _mm512_shuffle_i64x2(v0, v1, 0xEE);
    const I t2 = _mm512_shuffle_i64x2(v2, v3, 0x44), t3 = _mm512_shuffle_i64x2(v2, v3, 0xEE);
    store512<S>(pa, _mm512_shuffle_i64x2(t0, t2, 0x88));
    store512<S>(pa + ds, _mm512_shuffle_i64x2(t0, t2, 0xDD));
    store512<S>(pa + 2 * ds, _mm512_shuffle_i64x2(t1, t3, 0x88));
    store512<S>(pa + 3 * ds, _mm512_shuffle_i64x2(t1, t3, 0xDD));
    return true;
  }
  template <bool S>
  static void store256(uint8_t* p, __m256i v) {
    if (S)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  template <bool S>
  static void store512(uint8_t* p, I v) {
    if (S)
      _mm512_stream_si512(reinterpret_cast<__m512i*>(p), v);
    else
      _mm512_storeu_si512(p, v);
  }

  static I set32(int v) { return _mm512_set1_epi32(v); }
  template <int N>
  static I srli16(I a) { return _mm512_srli_epi16(a, N); }
  template <int N>
  static I slli16(I a) { return _mm512_slli_epi16(a, N); }
  static I and_(I a, I b) { return _mm512_and_si512(a, b); }
  static I or_(I a, I b) { return _mm512_or_si512(a, b); }
  static I andnot(I a, I b) { return _mm512_andnot_si512(a, b); }
  static I unpacklo8(I a, I b) { return _mm512_unpacklo_epi8(a, b); }
  static I unpackhi8(I a, I b) { return _mm512_unpackhi_epi8(a, b); }
  static I unpacklo16(I a, I b) { return _mm512_unpacklo_epi16(a, b); }
  static I unpackhi16(I a, I b) { return _mm512_unpackhi_epi16(a, b); }
  static I unpacklo64(I a, I b) { return _mm512_unpacklo_epi64(a, b); }
  static I unpackhi64(I a, I b) { return _mm512_unpackhi_epi64(a, b); }
  static I add32(I a, I b) { return _mm512_add_epi32(a, b); }
  static I maddubs(I a, I b) { return _mm512_maddubs_epi16(a, b); }
  static I madd(I a, I b) { return _mm512_madd_epi16(a, b); }
  static I mulhrs(I a, I b) { return _mm512_mulhrs_epi16(a, b); }
  static I mullo16(I a, I b) { return _mm512_mullo_epi16(a, b); }
  static I add16(I a, I b) { return _mm512_add_epi16(a, b); }
  static I sub16(I a, I b) { return _mm512_sub_epi16(a, b); }
  static I packs32(I a, I b) { return _mm512_packs_epi32(a, b); }
  static I packus16(I a, I b) { return _mm512_packus_epi16(a, b); }
  static I shuffle8(I a, I m) { return _mm512_shuffle_epi8(a, m); }
  template <int N>
  static I shuffle32(I a) { return _mm512_shuffle_epi32(a, static_cast<_MM_PERM_ENUM>(N)); }
  template <int N>
  static I srai32(I a) { return _mm512_srai_epi32(a, N); }
  template <int N>
  static I bslli(I a) { return _mm512_bslli_epi128(a, N); }
  template <int N>
  static I bsrli(I a) { return _mm512_bsrli_epi128(a, N); }

  static F cvt(I a) { return _mm512_cvtepi32_ps(a); }
  static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
  static F add(F a, F b) { return _mm512_add_ps(a, b); }
  static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
  static F min(F a, F b) { return _mm512_min_ps(a, b); }
  static F max(F a, F b) { return _mm512_max_ps(a, b); }
  // The float and-not is AVX-512 DQ's; the integer one does the same.
  static F andnot_ps(F a, F b) { return castf(_mm512_andnot_si512(casti(a), casti(b))); }
  static F castf(I a) { return _mm512_castsi512_ps(a); }
  static I casti(F a) { return _mm512_castps_si512(a); }
  static F unpacklo_ps(F a, F b) { return _mm512_unpacklo_ps(a, b); }
  static F unpackhi_ps(F a, F b) { return _mm512_unpackhi_ps(a, b); }
  static F lo64f(F a, F b) { return _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(a), _mm512_castps_pd(b))); }
  static F hi64f(F a, F b) { return _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(a), _mm512_castps_pd(b))); }
};

}  // namespace

void color_band_avx512(const ColorBand& band) { ColorCore<Avx512>::run(band); }
