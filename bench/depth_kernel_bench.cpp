// The depth kernel beside memcpy. The kernel reads depth, infrared, body
// index and the camera table (13 bytes a pixel) and writes depth long,
// infrared long, player and an xyzw cloud (28 bytes a pixel); memcpy copies
// half that traffic, so both move the same bytes. Both run as one band on
// this thread ("/threads:1"), or through the host's parallel calculation
// with the same bands ("/parallel"), in both regimes (cache_regimes.h):
// "cached", the same frames and outputs every time, and "rotating", frames
// and outputs taken in turn from more memory than the last-level cache.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cache_regimes.h"
#include "in_turns.h"
#include "frames/aligned_buffer.h"
#include "frames/depth_cloud.h"
#include "frames/depth_kernel.h"
#include "frames/kernel_context.h"
#include "frames/output_matrices.h"
#include "frames/ray_planes.h"

namespace {

constexpr long kPixels = kDepthWidth * kDepthHeight;
constexpr long kBytesRead = 2 + 2 + 1 + 8;
constexpr long kBytesWritten = 4 + 4 + 4 + 16;
constexpr long kTraffic = (kBytesRead + kBytesWritten) * kPixels;

using PlainFn = void (*)(void);
template <typename F>
method as_method(F fn) {
  return reinterpret_cast<method>(reinterpret_cast<PlainFn>(fn));
}

struct DepthOutput {
  t_jit_matrix_info info{};
  char* data = nullptr;
  DepthOutput(t_symbol* type, long planes) {
    output_matrix_info(OutputShape{true, type, planes, kDepthWidth, kDepthHeight}, &info);
    data = static_cast<char*>(aligned_buffer_alloc(static_cast<size_t>(info.size)));
    std::memset(data, 0, static_cast<size_t>(info.size));
  }
  ~DepthOutput() { aligned_buffer_free(data); }
};

// A room-like scene: a wall at 4 m, a floor coming nearer towards the
// bottom, a person in the middle, no depth along the left edge. Its `ir`
// walks the whole 16-bit range so that every pixel's gamma lookup lands on
// another cache line of the table (the worst case); `roomir` is what the
// simulated sensor's infrared looks like: brightness falling with the
// square of the distance, +-16 of noise.
struct Scene {
  std::vector<uint16_t> depth, ir, roomir;
  std::vector<uint8_t> bodyindex;
  std::vector<PointF> rays;
  std::vector<float> rayplanes;  // prepared once, as the box does when the table loads
  std::unique_ptr<IrGammaTables> gamma;
  Scene()
      : depth(kPixels), ir(kPixels), roomir(kPixels), bodyindex(kPixels, 255), rays(kPixels),
        rayplanes(ray_planes_floats(kPixels)), gamma(new IrGammaTables) {
    for (long y = 0; y < kDepthHeight; ++y)
      for (long x = 0; x < kDepthWidth; ++x) {
        const long i = y * kDepthWidth + x;
        const bool person = x > 200 && x < 300 && y > 60 && y < 380;
        depth[i] = x < 8 ? 0 : static_cast<uint16_t>(person ? 2500 + (x % 7) : (y > 300 ? 4000 - 6 * (y - 300) : 4000));
        ir[i] = static_cast<uint16_t>((x * 131 + y * 17) & 0xFFFF);
        const double metres = depth[i] * 0.001;
        const long noise = static_cast<long>(static_cast<uint32_t>(i * 2654435761u) >> 28) * 2 - 16;
        roomir[i] = depth[i] ? static_cast<uint16_t>(4200.0 / (metres * metres) + 16 + noise) : 0;
        if (person) bodyindex[i] = 1;
        rays[i] = PointF{(x - 255.5f) / 365.0f, (211.5f - y) / 365.0f};
      }
    prepare_ray_planes(rays.data(), kDepthWidth, kDepthHeight, rayplanes.data());
    fill_ir_gamma_tables(gamma.get(), 1 / 2.2);
  }
};

const Scene& scene() {
  static const Scene s;
  return s;
}

KernelContext depth_context_for(const Scene& s, bool gamma, bool roomIr = false) {
  KernelContext c{};
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.8f, 0, 1};
  std::memcpy(c.cloudmatrix, m, sizeof m);
  c.depthframe = s.depth.data();
  c.irframe = roomIr ? s.roomir.data() : s.ir.data();
  c.bodyindexframe = s.bodyindex.data();
  c.cameratable = s.rays.data();
  c.rayplanes = s.rayplanes.data();
  c.depthmap = 1;
  c.playermap = 1;
  c.pointcloud = 2;
  c.distmeter = 1;
  c.irexponent = gamma ? 1 / 2.2 : 0.0;
  c.irgammatables = gamma ? s.gamma.get() : nullptr;
  return c;
}

struct Outputs {
  DepthOutput depth{_jit_sym_long, 1}, ir{_jit_sym_long, 1}, player{_jit_sym_long, 1}, cloud{_jit_sym_float32, 4};
};

// Copies of the scene's frames and sets of outputs: one of each for the
// cached regime, enough to pass the last-level cache for the rotating one.
struct Rotation {
  struct Frames {
    std::vector<uint16_t> depth, ir;
    std::vector<uint8_t> bodyindex;
  };
  std::vector<std::unique_ptr<Frames>> frames;
  std::vector<std::unique_ptr<Outputs>> outputs;
  explicit Rotation(bool rotating, bool roomIr) {
    const size_t perFrame = static_cast<size_t>(kBytesRead - 8 + kBytesWritten) * kPixels;
    const size_t count = rotating ? rotating_bytes() / perFrame + 1 : 1;
    const Scene& s = scene();
    for (size_t k = 0; k < count; ++k) {
      frames.emplace_back(new Frames{s.depth, roomIr ? s.roomir : s.ir, s.bodyindex});
      outputs.emplace_back(new Outputs);
    }
  }
  size_t size() const { return frames.size(); }
  // The context of frame k, and its outputs.
  void point(KernelContext& c, size_t k) const {
    const Frames& f = *frames[k % size()];
    c.depthframe = f.depth.data();
    c.irframe = f.ir.data();
    c.bodyindexframe = f.bodyindex.data();
  }
  Outputs& out(size_t k) { return *outputs[k % size()]; }
};

void run_one_band(const KernelContext& c, Outputs& o) {
  long dim[2] = {kDepthWidth, kDepthHeight};
  t_jit_parallel_ndim_worker band{};
  band.workercount = 1;
  jit_tz_orvane_calc_depth_ndim(&c, 2, dim, 1, &o.depth.info, o.depth.data, &o.ir.info, o.ir.data, &o.player.info,
                                o.player.data, &o.cloud.info, o.cloud.data, &band);
}

void run_parallel(KernelContext& c, Outputs& o) {
  jit_parallel_ndim_simplecalc4(as_method(jit_tz_orvane_calc_depth_ndim), &c, 2, o.depth.info.dim, 1, &o.depth.info,
                                o.depth.data, &o.ir.info, o.ir.data, &o.player.info, o.player.data, &o.cloud.info,
                                o.cloud.data, 0, 0, 0, 0);
}

void depth_kernel(benchmark::State& state, bool gamma, bool parallel, bool rotating) {
  KernelContext c = depth_context_for(scene(), gamma);
  Rotation rotation(rotating, false);
  cloud_clear_forced_path();
  size_t k = 0;
  for (auto _ : state) {
    rotation.point(c, k);
    if (parallel) {
      run_parallel(c, rotation.out(k));
    } else {
      run_one_band(c, rotation.out(k));
    }
    ++k;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kTraffic);
}

// The room's infrared: its values stay in a small part of the table.
void depth_kernel_room_ir(benchmark::State& state, bool gamma) {
  KernelContext c = depth_context_for(scene(), gamma, true);
  Outputs o;
  cloud_clear_forced_path();
  for (auto _ : state) {
    run_one_band(c, o);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kTraffic);
}

// A narrower path than the machine's: the SSE2 path (the gamma lookup per
// pixel against the gathered one), or AVX2 where the machine has AVX-512.
void depth_kernel_path(benchmark::State& state, CloudPath path, bool gamma) {
  KernelContext c = depth_context_for(scene(), gamma);
  Outputs o;
  cloud_force_path(path);
  for (auto _ : state) {
    run_one_band(c, o);
    benchmark::ClobberMemory();
  }
  cloud_clear_forced_path();
  state.SetBytesProcessed(state.iterations() * kTraffic);
}

// memcpy over bands of rows of a matrix that holds half the kernel's traffic.
struct CopyJob {
  const char* from;
};

void copy_band(CopyJob* job, long dimcount, long* dim, long planecount, t_jit_matrix_info* info, char* to,
               t_jit_parallel_ndim_worker* band) {
  const long stride = info->dimstride[1];
  std::memcpy(to, job->from + band->offset[1] * stride, static_cast<size_t>(dim[1] * stride));
}

// Sources and destinations for the copy: one pair cached, enough to pass
// the last-level cache rotating.
struct Copies {
  t_jit_matrix_info info;
  size_t bytes = 0;
  std::vector<char*> from, to;
  explicit Copies(bool rotating) {
    const long rowBytes = kTraffic / 2 / kDepthHeight;
    output_matrix_info(OutputShape{true, _jit_sym_char, 1, rowBytes, kDepthHeight}, &info);
    bytes = static_cast<size_t>(info.size);
    const size_t count = rotating ? rotating_bytes() / (2 * bytes) + 1 : 1;
    for (size_t k = 0; k < count; ++k) {
      from.push_back(static_cast<char*>(aligned_buffer_alloc(bytes)));
      to.push_back(static_cast<char*>(aligned_buffer_alloc(bytes)));
      std::memset(from.back(), 1, bytes);
      std::memset(to.back(), 0, bytes);
    }
  }
  ~Copies() {
    for (char* p : from) aligned_buffer_free(p);
    for (char* p : to) aligned_buffer_free(p);
  }
  Copies(const Copies&) = delete;
  Copies& operator=(const Copies&) = delete;
  void run(size_t k, bool parallel) {
    const size_t i = k % from.size();
    CopyJob job{from[i]};
    if (parallel) {
      jit_parallel_ndim_simplecalc1(as_method(copy_band), &job, 2, info.dim, 1, &info, to[i], 0);
    } else {
      std::memcpy(to[i], from[i], bytes);
    }
  }
};

void copy(benchmark::State& state, bool parallel, bool rotating) {
  Copies copies(rotating);
  size_t k = 0;
  for (auto _ : state) {
    copies.run(k++, parallel);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * copies.info.size);
}

// The kernel and the copy timed in turns (in_turns.h). The time shown is
// the kernel's; "rate_vs_memcpy" is its rate over the copy's.
void depth_kernel_beside_memcpy(benchmark::State& state, bool rotating) {
  KernelContext c = depth_context_for(scene(), false);
  Rotation rotation(rotating, false);
  Copies copies(rotating);
  cloud_clear_forced_path();
  size_t k = 0, copied = 0;
  const TurnTimes t = time_in_turns(
      state,
      [&] {
        rotation.point(c, k);
        run_one_band(c, rotation.out(k++));
      },
      [&] { copies.run(copied++, false); });
  state.SetBytesProcessed(state.iterations() * kTraffic);
  state.counters["memcpy_us"] = t.runs ? t.peer / static_cast<double>(t.runs) * 1e6 : 0;
  state.counters["rate_vs_memcpy"] = t.ours > 0 ? t.peer / t.ours : 0;
}

}  // namespace

BENCHMARK_CAPTURE(depth_kernel, cached / align0 / threads : 1, false, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(copy, cached / memcpy / threads : 1, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(depth_kernel, rotating / align0 / threads : 1, false, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(copy, rotating / memcpy / threads : 1, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(depth_kernel_beside_memcpy, cached / align0 / threads : 1, false)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(depth_kernel_beside_memcpy, rotating / align0 / threads : 1, true)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(depth_kernel, cached / align0_gamma / threads : 1, true, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(depth_kernel_room_ir, align0_room_ir / threads : 1, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(depth_kernel_room_ir, align0_gamma_room_ir / threads : 1, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(depth_kernel_path, align0_sse2 / threads : 1, CloudPath::Sse2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(depth_kernel_path, align0_gamma_sse2 / threads : 1, CloudPath::Sse2, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(depth_kernel_path, cached / align0_avx2 / threads : 1, CloudPath::Avx2, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(depth_kernel, cached / align0 / parallel, false, true, false)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(copy, cached / memcpy / parallel, true, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(depth_kernel, rotating / align0 / parallel, false, true, true)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(copy, rotating / memcpy / parallel, true, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
