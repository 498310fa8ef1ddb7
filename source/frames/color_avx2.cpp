// The 256-bit vector path: two blocks of 16 pixels per step, one in each
// 128-bit lane. Built with -mavx2; run only where the processor has it.
#include <immintrin.h>

#include "frames/color_simd_core.h"

namespace {

// The operation set that ColorCore is instantiated with: each member wraps one AVX2 intrinsic or a
// short sequence of them, and kBlocks states that one vector holds two 16-byte blocks.
struct Avx2 {
  using I = __m256i;
  using F = __m256;
  static constexpr long kBlocks = 2;

  static I zero() { return _mm256_setzero_si256(); }
  // The casts keep the bit pattern, so values 128 to 255 pass through as the same byte.
  static I set8(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  static I set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static F setf(float v) { return _mm256_set1_ps(v); }
  // Copies one 16-byte block into both 128-bit lanes.
  static I broadcast(__m128i block) { return _mm256_broadcastsi128_si256(block); }
  // Lane 0 from p, lane 1 from p + stride.
  static I from_blocks(const uint8_t* p, long stride) {
    const __m128i* lo = reinterpret_cast<const __m128i*>(p);
    const __m128i* hi = reinterpret_cast<const __m128i*>(p + stride);
    // Unaligned 128-bit loads, so neither p nor p + stride needs any alignment; stride is in
    // bytes.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(lo)), _mm_loadu_si128(hi), 1);
  }
  // Lane 0 is a plain cast at no cost; lane 1 needs an extract.
  static __m128i block(I v, int k) { return k == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1); }
  // Lane k of a from p + 32k, of b from p + 32k + 16.
  static void load_pairs(const uint8_t* p, I& a, I& b) { a = from_blocks(p, 32), b = from_blocks(p + 16, 32); }

  static I set32(int v) { return _mm256_set1_epi32(v); }
  template <int N>
  static I srli16(I a) { return _mm256_srli_epi16(a, N); }
  template <int N>
  static I slli16(I a) { return _mm256_slli_epi16(a, N); }
  // 32 bytes of each block (v0 then v1) as whole 256-bit stores: always
  // for plain stores, and for non-temporal ones where both are 32-byte
  // aligned (a matrix need not give that). False: not stored.
  template <bool S>
  static bool put_wide(uint8_t* pa, long ds, I v0, I v1) {
    uint8_t* pb = pa + ds;
    // OR-ing the two addresses tests both at once: a low bit set in either one makes the result
    // nonzero.
    if (S && ((reinterpret_cast<uintptr_t>(pa) | reinterpret_cast<uintptr_t>(pb)) & 31) != 0) return false;
    // 0x20 joins the low lanes of v0 and v1, which are block 0's 32 bytes, and 0x31 joins the high
    // lanes for block 1, so each store writes one block's bytes in order.
    const I a = _mm256_permute2x128_si256(v0, v1, 0x20), b = _mm256_permute2x128_si256(v0, v1, 0x31);
    if (S) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(pa), a);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(pb), b);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(pa), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(pb), b);
    }
    return true;
  }
  // With two blocks per vector there is no four-vector store at this width; false means nothing
  // was stored.
  template <bool S>
  static bool put_wide4(uint8_t*, long, I, I, I, I) { return false; }
  static I and_(I a, I b) { return _mm256_and_si256(a, b); }
  static I or_(I a, I b) { return _mm256_or_si256(a, b); }
  static I andnot(I a, I b) { return _mm256_andnot_si256(a, b); }
  static I unpacklo8(I a, I b) { return _mm256_unpacklo_epi8(a, b); }
  static I unpackhi8(I a, I b) { return _mm256_unpackhi_epi8(a, b); }
  static I unpacklo16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
  static I unpackhi16(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
  static I unpacklo64(I a, I b) { return _mm256_unpacklo_epi64(a, b); }
  static I unpackhi64(I a, I b) { return _mm256_unpackhi_epi64(a, b); }
  static I add32(I a, I b) { return _mm256_add_epi32(a, b); }
  // maddubs multiplies the unsigned bytes of a by the signed bytes of b and adds neighbouring
  // products into saturating 16-bit sums.
  static I maddubs(I a, I b) { return _mm256_maddubs_epi16(a, b); }
  static I madd(I a, I b) { return _mm256_madd_epi16(a, b); }
  // mulhrs gives (a * b + 0x4000) >> 15 for each 16-bit element, a rounded Q15 product.
  static I mulhrs(I a, I b) { return _mm256_mulhrs_epi16(a, b); }
  static I mullo16(I a, I b) { return _mm256_mullo_epi16(a, b); }
  static I add16(I a, I b) { return _mm256_add_epi16(a, b); }
  static I sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
  // Both packs work within each 128-bit lane, so a's and b's halves come out interleaved by lane,
  // not end to end.
  static I packs32(I a, I b) { return _mm256_packs_epi32(a, b); }
  static I packus16(I a, I b) { return _mm256_packus_epi16(a, b); }
  // Bytes are chosen only within their own lane, and a mask byte with its top bit set gives 0.
  static I shuffle8(I a, I m) { return _mm256_shuffle_epi8(a, m); }
  template <int N>
  static I shuffle32(I a) { return _mm256_shuffle_epi32(a, N); }
  template <int N>
  static I srai32(I a) { return _mm256_srai_epi32(a, N); }
  template <int N>
  static I bslli(I a) { return _mm256_bslli_epi128(a, N); }
  // These byte shifts move bytes within each 128-bit lane, not across the whole register.
  template <int N>
  static I bsrli(I a) { return _mm256_bsrli_epi128(a, N); }

  static F cvt(I a) { return _mm256_cvtepi32_ps(a); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F min(F a, F b) { return _mm256_min_ps(a, b); }
  static F max(F a, F b) { return _mm256_max_ps(a, b); }
  static F andnot_ps(F a, F b) { return _mm256_andnot_ps(a, b); }
  static F castf(I a) { return _mm256_castsi256_ps(a); }
  static I casti(F a) { return _mm256_castps_si256(a); }
  static F unpacklo_ps(F a, F b) { return _mm256_unpacklo_ps(a, b); }
  static F unpackhi_ps(F a, F b) { return _mm256_unpackhi_ps(a, b); }
  // Pairs of floats are interleaved as 64-bit units through the double-precision unpacks.
  static F lo64f(F a, F b) { return _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a), _mm256_castps_pd(b))); }
  static F hi64f(F a, F b) { return _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a), _mm256_castps_pd(b))); }
};

}  // namespace

// Runs the shared core over one band with this operation set.
void color_band_avx2(const ColorBand& band) { ColorCore<Avx2>::run(band); }
