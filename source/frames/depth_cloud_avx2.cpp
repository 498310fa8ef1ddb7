// The point cloud eight pixels at a time (AVX2, chosen at run time): the
// same float32 operations in the same order as the per-pixel path. Each
// block's pixels sit in the lanes in the order 0 2 4 6 | 1 3 5 7 (the rays
// come prepared that way, frames/ray_planes.h; the depth is permuted), so
// the transpose within each 128-bit half leaves two neighbouring points per
// register and no store needs a permute across the halves.
#include <immintrin.h>

#include <cstdint>

#include "frames/depth_cloud.h"

namespace {

// The 4 x 4 transpose of each 128-bit half: afterwards a holds the points
// of lanes 0 and 4, b of 1 and 5, c of 2 and 6, d of 3 and 7 (x y z w each).
inline void transpose_halves(__m256& a, __m256& b, __m256& c, __m256& d) {
  const __m256 t0 = _mm256_unpacklo_ps(a, b);
  const __m256 t1 = _mm256_unpackhi_ps(a, b);
  const __m256 t2 = _mm256_unpacklo_ps(c, d);
  const __m256 t3 = _mm256_unpackhi_ps(c, d);
  a = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  b = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  c = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  d = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

inline void store_xyz(float* o, __m128 p) {
  _mm_storel_pi(reinterpret_cast<__m64*>(o), p);
  _mm_store_ss(o + 2, _mm_movehl_ps(p, p));
}

// One loop per plane count, so that its test is not made per block.
template <long planes>
long write_cloud_planes(const float* m, const float* rayplanes, const uint16_t* depth, long width, float* out) {
  const __m256 m0 = _mm256_set1_ps(m[0]), m1 = _mm256_set1_ps(m[1]), m2 = _mm256_set1_ps(m[2]);
  const __m256 m4 = _mm256_set1_ps(m[4]), m5 = _mm256_set1_ps(m[5]), m6 = _mm256_set1_ps(m[6]);
  const __m256 m8 = _mm256_set1_ps(m[8]), m9 = _mm256_set1_ps(m[9]), m10 = _mm256_set1_ps(m[10]);
  const __m256 m12 = _mm256_set1_ps(m[12]), m13 = _mm256_set1_ps(m[13]), m14 = _mm256_set1_ps(m[14]);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i laneOrder = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  long x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i d32 = _mm256_permutevar8x32_epi32(
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + x))), laneOrder);
    const __m256 d = _mm256_cvtepi32_ps(d32);
    const __m256 tx = _mm256_loadu_ps(rayplanes + 2 * x);
    const __m256 ty = _mm256_loadu_ps(rayplanes + 2 * x + 8);
    const __m256 vx = _mm256_mul_ps(tx, d);
    const __m256 vy = _mm256_mul_ps(ty, d);
    __m256 px = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m0, vx), _mm256_mul_ps(m4, vy)), _mm256_mul_ps(m8, d)), m12);
    __m256 py = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m1, vx), _mm256_mul_ps(m5, vy)), _mm256_mul_ps(m9, d)), m13);
    __m256 pz = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m2, vx), _mm256_mul_ps(m6, vy)), _mm256_mul_ps(m10, d)), m14);
    __m256 pw = one;
    // A pixel without depth is all zeros; most blocks have none.
    const __m256i none = _mm256_cmpeq_epi32(d32, zero);
    if (!_mm256_testz_si256(none, none)) {
      const __m256 n = _mm256_castsi256_ps(none);
      px = _mm256_andnot_ps(n, px);
      py = _mm256_andnot_ps(n, py);
      pz = _mm256_andnot_ps(n, pz);
      pw = _mm256_andnot_ps(n, pw);
    }
    transpose_halves(px, py, pz, pw);
    float* o = out + x * planes;
    if constexpr (planes == 4) {
      _mm256_storeu_ps(o, px);
      _mm256_storeu_ps(o + 8, py);
      _mm256_storeu_ps(o + 16, pz);
      _mm256_storeu_ps(o + 24, pw);
    } else {
      const __m128 points[8] = {_mm256_castps256_ps128(px), _mm256_extractf128_ps(px, 1),
                                _mm256_castps256_ps128(py), _mm256_extractf128_ps(py, 1),
                                _mm256_castps256_ps128(pz), _mm256_extractf128_ps(pz, 1),
                                _mm256_castps256_ps128(pw), _mm256_extractf128_ps(pw, 1)};
      // Each store's fourth float is overwritten by the next point; the last
      // point is written in two parts so nothing lands past it.
      for (int k = 0; k < 7; ++k) _mm_storeu_ps(o + 3 * k, points[k]);
      store_xyz(o + 21, points[7]);
    }
  }
  return x;
}

}  // namespace

long write_cloud_avx2(const float* m, const float* rayplanes, const uint16_t* depth, long width, long planes,
                      float* out) {
  return planes == 4 ? write_cloud_planes<4>(m, rayplanes, depth, width, out)
                     : write_cloud_planes<3>(m, rayplanes, depth, width, out);
}
