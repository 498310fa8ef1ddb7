// The point cloud sixteen pixels at a time (AVX-512, chosen at run time):
// the same float32 operations in the same order as the per-pixel path.
// The rays come in the eight-pixel planes (frames/ray_planes.h). With four
// planes, a permute of two blocks puts them in the transposed order below
// and in-lane unpacks turn the four coordinate registers into points in
// column order; with three, two blocks make one register in the lane order
// 0 2 4 6 1 3 5 7 | 8 10 12 14 9 11 13 15 and two rounds of two-register
// permutes pack the points.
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

#include <cstdint>
#include <type_traits>

#include "frames/depth_cloud.h"
#include "frames/depth_row_writers.h"

namespace {

// Element of the register that holds pixel q (0 .. 15) of the block.
constexpr int element_of(int q) { return (q & 8) + ((q & 1) ? 4 + ((q & 7) >> 1) : (q & 7) >> 1); }

// First round: (x, y) and (z, w) pairs of elements 0 .. 7 (low) and
// 8 .. 15 (high), element e's pair at floats 2e and 2e + 1.
inline __m512i pairs_index(int first) {
  alignas(64) int index[16];
  for (int i = 0; i < 8; ++i) {
    index[2 * i] = first + i;
    index[2 * i + 1] = 16 + first + i;
  }
  return _mm512_load_si512(index);
}

// Second round: from the (x, y) pairs a and the (z, w) pairs b of one half,
// consecutive pixels from pixel `from` of that half, each as x y z.
inline __m512i points_index(int from) {
  alignas(64) int index[16] = {};
  for (int i = 0; i < 6; ++i) {
    const int q = from + i;
    if (q > 7) break;
    const int e = element_of(q) & 7;
    const int values[3] = {2 * e, 2 * e + 1, 16 + 2 * e};
    for (int k = 0; k < 3 && i * 3 + k < 16; ++k) index[i * 3 + k] = values[k];
  }
  return _mm512_load_si512(index);
}

// Three planes: two blocks of ray planes make one register in the lane
// order 0 2 4 6 1 3 5 7 | 8 10 12 14 9 11 13 15, the depth is permuted to
// match, and two rounds of two-register permutes pack the points: pixels
// 0-4 (and a spare) then 5-7 of each half, each store's spare floats
// overwritten by the next.
struct ThreePlaneOrder {
  __m512i laneOrder = _mm512_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15);
  __m512i low = pairs_index(0), high = pairs_index(8), first = points_index(0), second = points_index(5);
};

// Four planes: the block's pixels are computed in the order 0 4 8 12 | 1 5
// 9 13 | 2 6 10 14 | 3 7 11 15 (128-bit lane k, element j holds pixel
// 4j + k), so that in-lane unpacks alone leave pixels 4j .. 4j + 3 as x y z
// w in one register, where the three-plane store needs the permutes above.
constexpr int transposed_pixel(int p) { return 4 * (p & 3) + (p >> 2); }

inline __m512i transposed_depth_index() {
  alignas(64) int index[16];
  for (int p = 0; p < 16; ++p) index[p] = transposed_pixel(p);
  return _mm512_load_si512(index);
}

// Where pixel q's X (plane 0) or Y (plane 1) lies in the two eight-pixel
// blocks of ray planes (frames/ray_planes.h), the second block's from 16.
inline __m512i transposed_ray_index(int plane) {
  alignas(64) int index[16];
  for (int p = 0; p < 16; ++p) {
    const int q = transposed_pixel(p);
    index[p] = (q & 8) * 2 + 8 * plane + (q & 1) * 4 + ((q & 7) >> 1);
  }
  return _mm512_load_si512(index);
}

struct FourPlaneOrder {
  __m512i depth = transposed_depth_index(), x = transposed_ray_index(0), y = transposed_ray_index(1);
};

// The cloud's matrix and permutes, set up once per row.
template <int planes>
struct CloudBlocks {
  __m512 m0, m1, m2, m4, m5, m6, m8, m9, m10, m12, m13, m14, one;
  std::conditional_t<planes == 4, FourPlaneOrder, ThreePlaneOrder> order;

  explicit CloudBlocks(const float* m)
      : m0(_mm512_set1_ps(m[0])), m1(_mm512_set1_ps(m[1])), m2(_mm512_set1_ps(m[2])), m4(_mm512_set1_ps(m[4])),
        m5(_mm512_set1_ps(m[5])), m6(_mm512_set1_ps(m[6])), m8(_mm512_set1_ps(m[8])), m9(_mm512_set1_ps(m[9])),
        m10(_mm512_set1_ps(m[10])), m12(_mm512_set1_ps(m[12])), m13(_mm512_set1_ps(m[13])),
        m14(_mm512_set1_ps(m[14])), one(_mm512_set1_ps(1.0f)) {}

  // The sixteen points of columns x .. x + 15 from their depths (zero
  // extended, in column order; `depth` the same converted) and their ray
  // planes.
  void write(__m512 depth, __m512i depth32, const float* rayplanes, float* out) const {
    if constexpr (planes == 4) {
      const __m512 d = _mm512_permutexvar_ps(order.depth, depth);
      const __mmask16 valid = _mm512_cmp_ps_mask(d, _mm512_setzero_ps(), _CMP_NEQ_OQ);
      const __m512 a = _mm512_loadu_ps(rayplanes);
      const __m512 b = _mm512_loadu_ps(rayplanes + 16);
      const __m512 tx = _mm512_permutex2var_ps(a, order.x, b);
      const __m512 ty = _mm512_permutex2var_ps(a, order.y, b);
      __m512 px, py, pz, pw;
      points(d, valid, tx, ty, px, py, pz, pw);
      const __m512d xyLow = _mm512_castps_pd(_mm512_unpacklo_ps(px, py));
      const __m512d xyHigh = _mm512_castps_pd(_mm512_unpackhi_ps(px, py));
      const __m512d zwLow = _mm512_castps_pd(_mm512_unpacklo_ps(pz, pw));
      const __m512d zwHigh = _mm512_castps_pd(_mm512_unpackhi_ps(pz, pw));
      _mm512_storeu_pd(reinterpret_cast<double*>(out), _mm512_unpacklo_pd(xyLow, zwLow));
      _mm512_storeu_pd(reinterpret_cast<double*>(out + 16), _mm512_unpackhi_pd(xyLow, zwLow));
      _mm512_storeu_pd(reinterpret_cast<double*>(out + 32), _mm512_unpacklo_pd(xyHigh, zwHigh));
      _mm512_storeu_pd(reinterpret_cast<double*>(out + 48), _mm512_unpackhi_pd(xyHigh, zwHigh));
    } else {
      write_three(depth32, rayplanes, out);
    }
  }

  // The matrix applied to the rays times the depth, the per-pixel path's
  // operations in its order; a pixel without depth is all zeros (the last
  // sum is kept only where there is depth).
  void points(__m512 d, __mmask16 valid, __m512 tx, __m512 ty, __m512& px, __m512& py, __m512& pz,
              __m512& pw) const {
    const __m512 vx = _mm512_mul_ps(tx, d);
    const __m512 vy = _mm512_mul_ps(ty, d);
    px = _mm512_maskz_add_ps(
        valid, _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(m0, vx), _mm512_mul_ps(m4, vy)), _mm512_mul_ps(m8, d)), m12);
    py = _mm512_maskz_add_ps(
        valid, _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(m1, vx), _mm512_mul_ps(m5, vy)), _mm512_mul_ps(m9, d)), m13);
    pz = _mm512_maskz_add_ps(
        valid, _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(m2, vx), _mm512_mul_ps(m6, vy)), _mm512_mul_ps(m10, d)), m14);
    pw = _mm512_maskz_mov_ps(valid, one);
  }

  void write_three(__m512i depth32, const float* rayplanes, float* out) const {
    const __m512i d32 = _mm512_permutexvar_epi32(order.laneOrder, depth32);
    const __m512 d = _mm512_cvtepi32_ps(d32);
    const __mmask16 valid = _mm512_test_epi32_mask(d32, d32);
    const __m512 a = _mm512_loadu_ps(rayplanes);
    const __m512 b = _mm512_loadu_ps(rayplanes + 16);
    const __m512 tx = _mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(1, 0, 1, 0));
    const __m512 ty = _mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(3, 2, 3, 2));
    __m512 px, py, pz, pw;
    points(d, valid, tx, ty, px, py, pz, pw);
    const __m512 xyLow = _mm512_permutex2var_ps(px, order.low, py);
    const __m512 xyHigh = _mm512_permutex2var_ps(px, order.high, py);
    const __m512 zwLow = _mm512_permutex2var_ps(pz, order.low, pw);
    const __m512 zwHigh = _mm512_permutex2var_ps(pz, order.high, pw);
    // 24 floats per half: 16 from pixel 0 (the 16th is pixel 5's x, written
    // again next), then pixels 5-7; the last store is masked so nothing
    // lands past the block.
    _mm512_storeu_ps(out, _mm512_permutex2var_ps(xyLow, order.first, zwLow));
    _mm512_storeu_ps(out + 15, _mm512_permutex2var_ps(xyLow, order.second, zwLow));
    _mm512_storeu_ps(out + 24, _mm512_permutex2var_ps(xyHigh, order.first, zwHigh));
    _mm512_mask_storeu_ps(out + 39, 0x01FF, _mm512_permutex2var_ps(xyHigh, order.second, zwHigh));
  }
};

inline __m512i load16_u16(const uint16_t* p) {
  return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

template <int planes>
long write_cloud_planes(const float* m, const float* rayplanes, const uint16_t* depth, long width, float* out) {
  const CloudBlocks<planes> cloud(m);
  long x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m512i depth32 = load16_u16(depth + x);
    cloud.write(_mm512_cvtepi32_ps(depth32), depth32, rayplanes + 2 * x, out + x * planes);
  }
  return x;
}

// Depth and infrared as the per-row loops make them: long is the float32
// product truncated, float32 the product itself.
inline void store_depth(__m512 depth, __m512 scale, bool asfloat, char* out) {
  const __m512 d = _mm512_mul_ps(depth, scale);
  if (asfloat) {
    _mm512_storeu_ps(out, d);
  } else {
    _mm512_storeu_si512(out, _mm512_cvttps_epi32(d));
  }
}

inline void store_infrared(__m512i ir32, bool asfloat, char* out) {
  if (asfloat) {
    _mm512_storeu_ps(out, _mm512_mul_ps(_mm512_cvtepi32_ps(ir32), _mm512_set1_ps(kInverse65535Float)));
  } else {
    _mm512_storeu_si512(out, ir32);
  }
}

template <int planes>
long write_fused(const FusedRow& row, long width) {
  const CloudBlocks<planes> cloud(row.m);
  const __m512 scale = _mm512_set1_ps(row.scale);
  // Locals, not the row's fields: the stores through the output pointers
  // could otherwise change them, and each would be read again every step.
  const uint16_t* const depth = row.depth;
  const uint16_t* const ir = row.ir;
  const uint8_t* const players = row.player;
  const float* const rayplanes = row.rayplanes;
  char* const depthout = row.depthout;
  char* const irout = row.irout;
  char* const playerout = row.playerout;
  float* const cloudout = row.cloudout;
  const bool filterdepth = row.filterdepth, filterir = row.filterir, filtercloud = row.filtercloud;
  const bool depthfloat = row.depthfloat, irfloat = row.irfloat;
  long x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m512i depth32 = load16_u16(depth + x);
    __mmask16 player = 0xFFFF;
    if (players) {
      const __m512i p32 = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(players + x)));
      player = _mm512_test_epi32_mask(p32, p32);
      if (playerout) _mm512_storeu_si512(playerout + 4 * x, p32);
    }
    // One conversion serves the depth and the cloud when they filter alike.
    const __m512i depthd = filterdepth ? _mm512_maskz_mov_epi32(player, depth32) : depth32;
    const __m512 depthf = _mm512_cvtepi32_ps(depthd);
    if (depthout) store_depth(depthf, scale, depthfloat, depthout + 4 * x);
    if (irout) {
      const __m512i ir32 = load16_u16(ir + x);
      store_infrared(filterir ? _mm512_maskz_mov_epi32(player, ir32) : ir32, irfloat, irout + 4 * x);
    }
    if (cloudout) {
      if (filtercloud == filterdepth) {
        cloud.write(depthf, depthd, rayplanes + 2 * x, cloudout + x * planes);
      } else {
        const __m512i depthc = filtercloud ? _mm512_maskz_mov_epi32(player, depth32) : depth32;
        cloud.write(_mm512_cvtepi32_ps(depthc), depthc, rayplanes + 2 * x, cloudout + x * planes);
      }
    }
  }
  return x;
}

}  // namespace

long write_fused_row_avx512(const FusedRow& row, long width) {
  return row.planes == 3 ? write_fused<3>(row, width) : write_fused<4>(row, width);
}

long write_cloud_avx512(const float* m, const float* rayplanes, const uint16_t* depth, long width, long planes,
                        float* out) {
  return planes == 4 ? write_cloud_planes<4>(m, rayplanes, depth, width, out)
                     : write_cloud_planes<3>(m, rayplanes, depth, width, out);
}
