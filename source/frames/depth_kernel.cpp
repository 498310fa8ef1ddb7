// The depth kernel: fills the depth, infrared, player and point-cloud outputs
// from one frame step's frames, one band of whole rows per call.
//
// Each row runs in two stages. First its inputs are brought into output order
// (column x of the output): straight from the frames when nothing is mirrored
// or remapped, else gathered into small arrays on the stack. Then one tight
// loop per output writes the row; those loops are built for the baseline, AVX2
// and AVX-512 (frames/depth_rows.h). On the AVX-512 path the outputs it can
// write in one pass (depth and infrared as long or float32, infrared without
// gamma, player, cloud) advance together sixteen columns at a time instead
// (FusedRow, frames/depth_cloud.h): measured on a frame in the last-level
// cache, about a tenth less time than one output's row after another, whose
// separate streams the caches serve worse. The point cloud has vector paths for
// four, eight and sixteen pixels at a time; they perform the same float32
// operations in the same order as the per-pixel path, so all give the same
// bits. The wide ones read the rays as planes in their lane order
// (frames/ray_planes.h), prepared when the camera table loads.
#include "frames/depth_kernel.h"

#include "frames/depth_cloud.h"
#include "frames/depth_rows.h"
#include "object/cpu_features.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "frames/float_narrowing.h"
#include "frames/int_conversion.h"
#include "frames/kernel_context.h"
#include "frames/output_matrices.h"
#include "frames/ray_planes.h"

namespace {

std::atomic<int> g_depthForcedPath{-1};

constexpr t_atom_long kFilterDepth = 1;
constexpr t_atom_long kFilterInfrared = 4;
constexpr t_atom_long kFilterCloud = 8;
constexpr float kMillimetresToMetres = 0.001f;
using Element = RowElement;

Element element_of(const t_jit_matrix_info* info) {
  if (info->type == _jit_sym_char) return Element::Char;
  if (info->type == _jit_sym_long) return Element::Long;
  if (info->type == _jit_sym_float32) return Element::Float32;
  if (info->type == _jit_sym_float64) return Element::Float64;
  return Element::None;
}

const uint16_t kZeroValues[kColorWidth] = {};
const PointF kZeroRays[kColorWidth] = {};
const float kZeroRayPlanes[2 * kColorWidth] = {};

// One row's inputs in output order, and room to gather them.
struct Row {
  const uint16_t* depth;   // 0 where there is no depth
  const uint16_t* ir;      // null without an infrared frame
  const uint8_t* player;   // 0 = no player; null when nothing reads it
  const PointF* rays;      // the camera-table ray that goes with each column
  const float* rayplanes;  // the same in planes (frames/ray_planes.h), for the AVX2 cloud
  uint16_t depthspace[kColorWidth];
  uint16_t irspace[kColorWidth];
  uint8_t playerspace[kColorWidth];
  uint16_t filtered[kColorWidth];
  PointF rayspace[kColorWidth];
  float rayplanespace[2 * kColorWidth];
};

// Without remapping the source of output column x is frame column x, or
// column W - 1 - x when mirrored; the ray is always that of column x.
void gather_direct(const KernelContext& c, const DepthRowWriters& w, long width, long y, bool needPlayer, Row& row) {
  const long base = y * kDepthWidth;
  const bool flip = c.flipx != 0;
  row.depth = c.depthframe ? c.depthframe + base : kZeroValues;
  row.ir = c.irframe ? c.irframe + base : nullptr;
  if (flip && c.depthframe) {
    w.mirror16(row.depth, width, row.depthspace);
    row.depth = row.depthspace;
  }
  if (flip && c.irframe) {
    w.mirror16(row.ir, width, row.irspace);
    row.ir = row.irspace;
  }
  row.rays = c.cameratable ? c.cameratable + base : kZeroRays;
  row.rayplanes = !c.cameratable ? kZeroRayPlanes : c.rayplanes ? c.rayplanes + 2 * base : nullptr;
  row.player = nullptr;
  if (!needPlayer) return;
  if (c.bodyindexframe) {
    w.players(c.bodyindexframe + base, width, flip, row.playerspace);
  } else {
    std::memset(row.playerspace, 0, static_cast<size_t>(width));
  }
  row.player = row.playerspace;
}

// Remapped (align 2): colour pixel i takes the depth pixel its depth-space
// point rounds to; a point off the depth frame, or not finite, has none.
void gather_remapped(const KernelContext& c, long width, long y, Row& row) {
  const DepthSpacePoint* points = c.depthpoints + y * kColorWidth;
  const bool flip = c.flipx != 0;
  for (long x = 0; x < width; ++x) {
    const long i = flip ? width - 1 - x : x;
    const int32_t px = round_to_int32(points[i].X);
    const int32_t py = round_to_int32(points[i].Y);
    if (static_cast<uint32_t>(px) >= static_cast<uint32_t>(kDepthWidth) ||
        static_cast<uint32_t>(py) >= static_cast<uint32_t>(kDepthHeight)) {
      row.depthspace[x] = 0;
      row.irspace[x] = 0;
      row.playerspace[x] = 0;
      row.rayspace[x] = PointF{0.0f, 0.0f};
      continue;
    }
    const long s = py * kDepthWidth + px;
    row.depthspace[x] = c.depthframe ? c.depthframe[s] : 0;
    row.irspace[x] = c.irframe ? c.irframe[s] : 0;
    row.playerspace[x] = c.bodyindexframe ? static_cast<uint8_t>(c.bodyindexframe[s] + 1) : 0;
    if (c.cameratable) {
      const PointF ray = c.cameratable[s];
      row.rayspace[x] = PointF{flip ? -ray.X : ray.X, ray.Y};
    } else {
      row.rayspace[x] = PointF{0.0f, 0.0f};
    }
  }
  row.depth = row.depthspace;
  row.ir = c.irframe ? row.irspace : nullptr;
  row.player = row.playerspace;
  row.rays = row.rayspace;
  row.rayplanes = nullptr;
}

// The values with the player filter applied: 0 where no player is.
const uint16_t* filtered(const DepthRowWriters& w, const uint16_t* values, const uint8_t* player, long width,
                         bool filter, uint16_t* space) {
  if (!filter) return values;
  w.filter(values, player, width, space);
  return space;
}

template <typename T>
void look_up(const uint16_t* ir, long from, long width, const T* table, char* out) {
  auto* o = reinterpret_cast<T*>(out);
  for (long x = from; x < width; ++x) o[x] = table[ir[x]];
}

// Without tables (they are made with the exponent, so only a context built
// by hand lacks them) each value is computed the same way.
double gamma_of(uint16_t v, double exponent) { return std::pow(v * kInverse65535, exponent); }

// With AVX2 most of the row is gathered eight entries at a time; the
// per-pixel lookup does the rest, so both give the table's entries.
void write_infrared_gamma(const uint16_t* ir, long width, Element type, const IrGammaTables* tables,
                          double exponent, bool avx2, char* out) {
  long x = 0;
  switch (type) {
    case Element::Char:
      if (tables) {
        if (avx2) x = ir_gamma_look_up8_avx2(ir, width, tables->aschar, reinterpret_cast<uint8_t*>(out));
        return look_up(ir, x, width, tables->aschar, out);
      }
      for (; x < width; ++x) reinterpret_cast<uint8_t*>(out)[x] = ir_gamma_char(gamma_of(ir[x], exponent));
      break;
    case Element::Long:
      if (tables && tables->longfitsnarrow) {
        auto* o = reinterpret_cast<int32_t*>(out);
        if (avx2) x = ir_gamma_look_up16_avx2(ir, width, tables->aslongnarrow, o);
        for (; x < width; ++x) o[x] = tables->aslongnarrow[ir[x]];
        return;
      }
      if (tables) {
        if (avx2) x = ir_gamma_look_up32_avx2(ir, width, tables->aslong, out);
        return look_up(ir, x, width, tables->aslong, out);
      }
      for (; x < width; ++x) reinterpret_cast<int32_t*>(out)[x] = ir_gamma_long(gamma_of(ir[x], exponent));
      break;
    case Element::Float32:
      if (tables) {
        if (avx2) x = ir_gamma_look_up32_avx2(ir, width, tables->asfloat32, out);
        return look_up(ir, x, width, tables->asfloat32, out);
      }
      for (; x < width; ++x) reinterpret_cast<float*>(out)[x] = ir_gamma_float32(gamma_of(ir[x], exponent));
      break;
    case Element::Float64:
      if (tables) {
        if (avx2) x = ir_gamma_look_up64_avx2(ir, width, tables->value, reinterpret_cast<double*>(out));
        return look_up(ir, x, width, tables->value, out);
      }
      for (; x < width; ++x) reinterpret_cast<double*>(out)[x] = gamma_of(ir[x], exponent);
      break;
    default:
      break;
  }
}

// One point: p = m x (tx d, ty d, d, 1), each row summed left to right.
inline void cloud_point(const float* m, PointF ray, uint16_t depth, long planes, float* out) {
  if (depth == 0) {
    for (long k = 0; k < planes; ++k) out[k] = 0.0f;
    return;
  }
  const float d = static_cast<float>(depth);
  const float vx = ray.X * d;
  const float vy = ray.Y * d;
  out[0] = ((m[0] * vx + m[4] * vy) + m[8] * d) + m[12];
  out[1] = ((m[1] * vx + m[5] * vy) + m[9] * d) + m[13];
  out[2] = ((m[2] * vx + m[6] * vy) + m[10] * d) + m[14];
  if (planes == 4) out[3] = 1.0f;
}

// Four points at once, the same operations as cloud_point.
long write_cloud_vector(const float* m, const PointF* rays, const uint16_t* depth, long width, long planes,
                        float* out) {
  const __m128 m0 = _mm_set1_ps(m[0]), m1 = _mm_set1_ps(m[1]), m2 = _mm_set1_ps(m[2]);
  const __m128 m4 = _mm_set1_ps(m[4]), m5 = _mm_set1_ps(m[5]), m6 = _mm_set1_ps(m[6]);
  const __m128 m8 = _mm_set1_ps(m[8]), m9 = _mm_set1_ps(m[9]), m10 = _mm_set1_ps(m[10]);
  const __m128 m12 = _mm_set1_ps(m[12]), m13 = _mm_set1_ps(m[13]), m14 = _mm_set1_ps(m[14]);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128i zero = _mm_setzero_si128();
  long x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128i d16;
    std::memcpy(&d16, depth + x, 8);  // four uint16 into the low half
    const __m128i d32 = _mm_unpacklo_epi16(_mm_loadl_epi64(&d16), zero);
    const __m128 d = _mm_cvtepi32_ps(d32);
    const __m128 valid = _mm_castsi128_ps(_mm_cmpgt_epi32(d32, zero));
    const __m128 r01 = _mm_loadu_ps(&rays[x].X);
    const __m128 r23 = _mm_loadu_ps(&rays[x + 2].X);
    const __m128 tx = _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 ty = _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 vx = _mm_mul_ps(tx, d);
    const __m128 vy = _mm_mul_ps(ty, d);
    __m128 px = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, vx), _mm_mul_ps(m4, vy)), _mm_mul_ps(m8, d)), m12);
    __m128 py = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m1, vx), _mm_mul_ps(m5, vy)), _mm_mul_ps(m9, d)), m13);
    __m128 pz = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m2, vx), _mm_mul_ps(m6, vy)), _mm_mul_ps(m10, d)), m14);
    __m128 pw = _mm_and_ps(valid, one);
    px = _mm_and_ps(valid, px);
    py = _mm_and_ps(valid, py);
    pz = _mm_and_ps(valid, pz);
    _MM_TRANSPOSE4_PS(px, py, pz, pw);  // now one point per register
    float* o = out + x * planes;
    if (planes == 4) {
      _mm_storeu_ps(o, px);
      _mm_storeu_ps(o + 4, py);
      _mm_storeu_ps(o + 8, pz);
      _mm_storeu_ps(o + 12, pw);
    } else {
      // Each store's fourth float is overwritten by the next point's x;
      // the last point is written in two parts so nothing lands past it.
      _mm_storeu_ps(o, px);
      _mm_storeu_ps(o + 3, py);
      _mm_storeu_ps(o + 6, pz);
      _mm_storel_pi(reinterpret_cast<__m64*>(o + 9), pw);
      _mm_store_ss(o + 11, _mm_movehl_ps(pw, pw));
    }
  }
  return x;
}

// `rayplanes` is null only on the SSE2 and per-pixel paths, which read `rays`.
void write_cloud(CloudPath path, const float* m, const PointF* rays, const float* rayplanes, const uint16_t* depth,
                 long width, long planes, float* out) {
  long x = 0;
  if (path >= CloudPath::Avx2) {
    if (path == CloudPath::Avx512) x = write_cloud_avx512(m, rayplanes, depth, width, planes, out);
    x += write_cloud_avx2(m, rayplanes + 2 * x, depth + x, width - x, planes, out + x * planes);
  }
  if (path != CloudPath::Scalar) {
    x += write_cloud_vector(m, rays + x, depth + x, width - x, planes, out + x * planes);
  }
  for (; x < width; ++x) cloud_point(m, rays[x], depth[x], planes, out + x * planes);
}

struct Output {
  char* data;
  long stride;
  Element type;
  long planes;
  long cellbytes;  // one column's bytes
  // Column x of row r.
  char* at(long r, long x) const { return data + r * stride + x * cellbytes; }
};

Output output_of(bool chosen, const t_jit_matrix_info* info, char* data) {
  if (!chosen || !info || !data) return Output{nullptr, 0, Element::None, 0, 0};
  return Output{data, info->dimstride[1], element_of(info), info->planecount, info->dimstride[0]};
}

}  // namespace

float ir_gamma_float32(double g) { return narrow_to_float(g); }
int32_t ir_gamma_long(double g) { return truncate_to_int32(g * 65535.0); }
uint8_t ir_gamma_char(double g) { return static_cast<uint8_t>(truncate_to_int32(g * 255.0)); }

void fill_ir_gamma_tables(IrGammaTables* tables, double exponent) {
  for (size_t v = 0; v < kIrGammaTableEntries; ++v) {
    const double g = std::pow(static_cast<double>(v) * kInverse65535, exponent);
    tables->value[v] = g;
    tables->asfloat32[v] = ir_gamma_float32(g);
    tables->aslong[v] = ir_gamma_long(g);
    tables->aschar[v] = ir_gamma_char(g);
  }
  for (size_t v = kIrGammaTableEntries; v < sizeof tables->aschar; ++v) tables->aschar[v] = 0;
  tables->longfitsnarrow = true;
  for (size_t v = 0; v < kIrGammaTableEntries; ++v) {
    const int32_t l = tables->aslong[v];
    tables->longfitsnarrow = tables->longfitsnarrow && l >= 0 && l <= 0xFFFF;
    tables->aslongnarrow[v] = static_cast<uint16_t>(l & 0xFFFF);
  }
  tables->aslongnarrow[kIrGammaTableEntries] = 0;
}

CloudPath cloud_machine_path() {
  static const CloudPath path = g_cpuFeatures.hasAvx512() ? CloudPath::Avx512
                                : g_cpuFeatures.hasAvx2() ? CloudPath::Avx2
                                                          : CloudPath::Sse2;
  return path;
}

CloudPath cloud_active_path() {
  const int forced = g_depthForcedPath.load(std::memory_order_relaxed);
  const CloudPath machine = cloud_machine_path();
  if (forced < 0 || forced > static_cast<int>(machine)) return machine;
  return static_cast<CloudPath>(forced);
}

void cloud_force_path(CloudPath path) { g_depthForcedPath.store(static_cast<int>(path), std::memory_order_relaxed); }
void cloud_clear_forced_path() { g_depthForcedPath.store(-1, std::memory_order_relaxed); }

void jit_tz_orvane_calc_depth_ndim(const KernelContext* context, long dimcount, long* dim, long planecount,
                                   t_jit_matrix_info* depthinfo, char* depthdata, t_jit_matrix_info* irinfo,
                                   char* irdata, t_jit_matrix_info* playerinfo, char* playerdata,
                                   t_jit_matrix_info* cloudinfo, char* clouddata, t_jit_parallel_ndim_worker* band) {
  if (!context || !dim || dimcount < 2 || !band) return;
  const KernelContext& c = *context;
  const long width = dim[0];
  const long rows = dim[1];
  const long first = band->offset[1];
  const bool remapped = c.depthpoints != nullptr;
  // The frame step checked the shapes; a band that does not fit the frames
  // it reads is left alone.
  const long frameWidth = remapped ? kColorWidth : kDepthWidth;
  const long frameHeight = remapped ? kColorHeight : kDepthHeight;
  if (width != frameWidth || first < 0 || rows < 0 || first > frameHeight - rows) return;

  Output depth = output_of(c.depthmap != 0, depthinfo, depthdata);
  Output ir = output_of(c.irframe != nullptr, irinfo, irdata);
  Output player = output_of(c.playermap != 0, playerinfo, playerdata);
  Output cloud = output_of(c.pointcloud != 0, cloudinfo, clouddata);
  if (cloud.type != Element::Float32 || (cloud.planes != 3 && cloud.planes != 4)) cloud.data = nullptr;
  if (player.type != Element::Long) player.data = nullptr;

  const bool filterDepth = (c.depthonlyplayers & kFilterDepth) != 0;
  const bool filterIr = (c.depthonlyplayers & kFilterInfrared) != 0;
  const bool filterCloud = (c.depthonlyplayers & kFilterCloud) != 0;
  const bool needPlayer = player.data || (depth.data && filterDepth) || (ir.data && filterIr) ||
                          (cloud.data && filterCloud);
  const float scale = c.distmeter ? kMillimetresToMetres : 1.0f;
  // A NaN exponent counts as a gamma too.
  const bool gamma = !(c.irexponent == 0.0);

  const CloudPath path = cloud_active_path();
  const bool avx2 = path >= CloudPath::Avx2;
  const DepthRowWriters& w = path == CloudPath::Avx512 ? depth_row_writers_avx512()
                             : avx2                    ? depth_row_writers_avx2()
                                                       : kDepthRowWriters;
  // The AVX-512 path writes the outputs it can in one pass (FusedRow);
  // the others, the infrared gamma and float64 among them, keep the loops
  // per output.
  const auto fusable = [](const Output& o) {
    return !o.data || o.type == Element::Long || o.type == Element::Float32;
  };
  const bool fused = path == CloudPath::Avx512 && fusable(depth) && (!ir.data || (!gamma && fusable(ir)));
  Row row;
  for (long r = 0; r < rows; ++r) {
    const long y = first + r;
    if (remapped) {
      gather_remapped(c, width, y, row);
    } else {
      gather_direct(c, w, width, y, needPlayer, row);
    }
    // Rows without prepared planes (gathered, or a table without them) are
    // laid out here for the wide clouds.
    if (cloud.data && avx2 && !row.rayplanes) {
      prepare_ray_planes(row.rays, width, 1, row.rayplanespace);
      row.rayplanes = row.rayplanespace;
    }
    long x = 0;
    if (fused) {
      FusedRow f;
      f.m = c.cloudmatrix;
      f.depth = row.depth;
      f.ir = row.ir;
      f.player = row.player;
      f.rayplanes = row.rayplanes;
      f.scale = scale;
      f.filterdepth = filterDepth;
      f.filterir = filterIr;
      f.filtercloud = filterCloud;
      f.depthfloat = depth.type == Element::Float32;
      f.irfloat = ir.type == Element::Float32;
      f.depthout = depth.data ? depth.at(r, 0) : nullptr;
      f.irout = ir.data && row.ir ? ir.at(r, 0) : nullptr;
      f.playerout = player.data ? player.at(r, 0) : nullptr;
      f.cloudout = cloud.data ? reinterpret_cast<float*>(cloud.at(r, 0)) : nullptr;
      f.planes = cloud.planes;
      x = write_fused_row_avx512(f, width);
    }
    // What the fused pass left: the whole row, or its last columns.
    if (x < width) {
      const long n = width - x;
      const uint8_t* player_x = row.player ? row.player + x : nullptr;
      uint16_t* space = row.filtered + x;
      if (depth.data) {
        const uint16_t* d = filtered(w, row.depth + x, player_x, n, filterDepth, space);
        w.depth(d, n, scale, depth.type, depth.at(r, x));
      }
      if (ir.data && row.ir) {
        const uint16_t* v = filtered(w, row.ir + x, player_x, n, filterIr, space);
        if (gamma) {
          write_infrared_gamma(v, n, ir.type, c.irgammatables, c.irexponent, avx2, ir.at(r, x));
        } else {
          w.infrared(v, n, ir.type, ir.at(r, x));
        }
      }
      if (player.data) w.player(player_x, n, player.at(r, x));
      if (cloud.data) {
        const uint16_t* d = filtered(w, row.depth + x, player_x, n, filterCloud, space);
        write_cloud(path, c.cloudmatrix, row.rays + x, row.rayplanes ? row.rayplanes + 2 * x : nullptr, d, n,
                    cloud.planes, reinterpret_cast<float*>(cloud.at(r, x)));
      }
    }
  }
}
