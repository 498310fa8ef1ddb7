// The colour conversion against the libraries people would otherwise reach
// for (libyuv's YUY2ToARGB, OpenCV's cvtColor to BGRA), and every layout as
// milliseconds per frame and as a ratio to copying the same output bytes.
//
// Each runs in both regimes (cache_regimes.h): "cached", one input and one
// output frame every time, and "rotating", frames taken in turn from more
// memory than the last-level cache holds, so every frame is fresh, as at 30
// frames a second.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cache_regimes.h"
#include "in_turns.h"
#include "frames/color_band.h"
#include "frames/color_tables.h"
#include "frames/kernel_context.h"

namespace {

constexpr size_t kInputBytes = static_cast<size_t>(kColorRowBytes * kColorHeight);
// The host's parallel calculation runs four bands: three workers and the caller.
constexpr int kThreads = 4;

uint8_t* aligned_block(size_t bytes) {
  void* p = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
  if (!p) std::abort();
  return static_cast<uint8_t*>(p);
}

// Inputs and an output arena, each larger than the last-level cache, with
// the alignment data and body frame of a person in the middle.
struct Pool {
  size_t inputs = 0, arenabytes = 0;
  uint8_t* in = nullptr;
  uint8_t* arena = nullptr;
  std::vector<uint8_t> body = std::vector<uint8_t>(kDepthWidth * kDepthHeight, 255);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kDepthWidth * kDepthHeight);
  std::vector<uint16_t> depthincolor = std::vector<uint16_t>(kBlockColumns * 270);
  std::vector<ColorSpacePoint> colorpoints = std::vector<ColorSpacePoint>(kDepthWidth * kDepthHeight);
  std::vector<DepthSpacePoint> depthpoints = std::vector<DepthSpacePoint>(kColorWidth * kColorHeight);

  Pool() {
    jit_tz_orvane_init_int_color_tables();
    jit_tz_orvane_init_float_color_tables();
    color_select_machine_path();
    const size_t rotating = rotating_bytes();
    inputs = rotating / kInputBytes + 2;
    arenabytes = rotating + (64u << 20);
    in = aligned_block(inputs * kInputBytes);
    arena = aligned_block(arenabytes);
    std::mt19937 rng(5);
    for (size_t i = 0; i < inputs * kInputBytes; i += 4) {
      const uint32_t r = static_cast<uint32_t>(rng());
      std::memcpy(in + i, &r, 4);
    }
    std::memset(arena, 0, arenabytes);
    // A person in the middle of the depth image, 1.5 m away, a wall behind.
    for (long y = 0; y < kDepthHeight; ++y)
      for (long x = 0; x < kDepthWidth; ++x) {
        const bool person = x > 180 && x < 330 && y > 40;
        body[y * kDepthWidth + x] = person ? 0 : 255;
        depth[y * kDepthWidth + x] = person ? 1500 : 3000;
        colorpoints[y * kDepthWidth + x] = {x * 3.4f + 90.3f, y * 2.4f + 30.6f};
      }
    for (long y = 0; y < 270; ++y)
      for (long x = 0; x < kBlockColumns; ++x) depthincolor[y * kBlockColumns + x] = (x > 150 && x < 330) ? 1500 : 3000;
    for (long y = 0; y < kColorHeight; ++y)
      for (long x = 0; x < kColorWidth; ++x)
        depthpoints[y * kColorWidth + x] = {(x - 90.3f) / 3.4f, (y - 30.6f) / 2.4f};
  }
  const uint8_t* input(size_t k) const { return in + (k % inputs) * kInputBytes; }
};

Pool& pool() {
  static Pool p;
  return p;
}

struct Shape {
  t_atom_long colormap;
  bool isfloat;
  int align;
};

struct Output {
  t_jit_matrix_info info{};
  size_t bytes = 0, slots = 0;
  explicit Output(const Shape& s) {
    const long full = s.align == 1 ? kDepthWidth : kColorWidth;
    const long width = s.colormap == 3 ? full / 2 : full;
    const long height = s.align == 1 ? kDepthHeight : kColorHeight;
    const long planes = s.colormap == 4 ? 3 : 4;
    info.type = s.isfloat ? _jit_sym_float32 : _jit_sym_char;
    info.dimcount = 2;
    info.dim[0] = width;
    info.dim[1] = height;
    info.planecount = planes;
    info.dimstride[0] = planes * (s.isfloat ? 4 : 1);
    info.dimstride[1] = info.dimstride[0] * width;
    info.size = info.dimstride[1] * height;
    bytes = static_cast<size_t>(info.size);
    slots = pool().arenabytes / ((bytes + 63) / 64 * 64);
  }
  uint8_t* slot(size_t k) const { return pool().arena + (k % slots) * ((bytes + 63) / 64 * 64); }
};

KernelContext context_for(const Shape& s, bool flip, const uint8_t* frame) {
  Pool& p = pool();
  KernelContext c{};
  c.colorframe = frame;
  c.bodyindexframe = p.body.data();
  c.depthframe = p.depth.data();
  c.colormap = s.colormap;
  c.flipx = flip;
  if (s.align == 1) {
    c.colorpoints = p.colorpoints.data();
    c.depthincolor = p.depthincolor.data();
    c.depthvis = 50;
  }
  if (s.align == 2) {
    c.depthpoints = p.depthpoints.data();
    c.depthonlyplayers = 2;
  }
  return c;
}

// Milliseconds to copy the output's bytes once, in the same regime.
double memcpy_ms(const Output& out, int regime) {
  const Pool& p = pool();
  const size_t span = p.inputs * kInputBytes - out.bytes;
  const int rounds = 24;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    const size_t k = regime ? static_cast<size_t>(r) : 0;
    std::memcpy(out.slot(k), p.in + (k * out.bytes) % span, out.bytes);
    benchmark::ClobberMemory();
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count() / rounds;
}

void report(benchmark::State& state, const Output& out, double copyms, double totalms) {
  const double frames = static_cast<double>(state.iterations());
  state.counters["ms_frame"] = totalms / frames;
  state.counters["x_memcpy"] = totalms / frames / copyms;
  state.SetBytesProcessed(static_cast<int64_t>(frames * static_cast<double>(out.bytes)));
}

void run_band(const KernelContext& c, const Output& out, uint8_t* data, long band, long bands) {
  const long rows = out.info.dim[1];
  const long first = band * rows / bands, next = (band + 1) * rows / bands;
  t_jit_parallel_ndim_worker worker{};
  worker.workerid = band;
  worker.workercount = bands;
  worker.offset[1] = first;
  long dim[2] = {out.info.dim[0], next - first};
  t_jit_matrix_info info = out.info;
  jit_tz_orvane_calc_color_ndim(&c, 2, dim, info.planecount, &info,
                                reinterpret_cast<char*>(data + first * info.dimstride[1]), &worker);
}

// The host's parallel calculation splits the rows into four bands, one on
// the caller and three on its worker pool. The host program's stand-in
// starts threads per call; a pool kept here measures the kernel, not thread
// start-up.
class BandPool {
 public:
  BandPool() {
    for (long w = 1; w < kThreads; ++w) workers_.emplace_back([this, w] { serve(w); });
  }
  ~BandPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      ++generation_;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
  }
  void run(const KernelContext& c, const Output& out, uint8_t* data) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      context_ = &c, out_ = &out, data_ = data;
      pending_ = kThreads - 1;
      ++generation_;
    }
    wake_.notify_all();
    run_band(c, out, data, 0, kThreads);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  void serve(long band) {
    uint64_t seen = 0;
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (stop_) return;
      const KernelContext* c = context_;
      const Output* out = out_;
      uint8_t* data = data_;
      lock.unlock();
      run_band(*c, *out, data, band, kThreads);
      lock.lock();
      if (--pending_ == 0) done_.notify_one();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  uint64_t generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
  const KernelContext* context_ = nullptr;
  const Output* out_ = nullptr;
  uint8_t* data_ = nullptr;
};

// One band call covering the whole output (one thread), or four bands.
void run_kernel(const KernelContext& c, Output& out, uint8_t* data, bool allbands) {
  static BandPool bandpool;
  if (allbands)
    bandpool.run(c, out, data);
  else
    run_band(c, out, data, 0, 1);
}

// The regime of a run: frame k of the rotation, or always frame 0.
enum Regime { kCached, kRotating };

template <typename Body>
void timed_frames(benchmark::State& state, const Output& out, Regime regime, Body body) {
  const double copyms = memcpy_ms(out, regime);
  size_t k = 0;
  double totalms = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body(regime == kRotating ? k : 0);
    benchmark::ClobberMemory();
    totalms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++k;
  }
  report(state, out, copyms, totalms);
}

void BM_ColorKernel(benchmark::State& state, Regime regime, Shape s, bool flip, bool allbands, int path) {
  Output out(s);
  // The paths are in order of the instruction sets they need; the
  // machine's is the widest its processor has.
  if (path >= 0 && static_cast<ColorPath>(path) > color_machine_path()) {
    state.SkipWithError("this processor lacks the path's instruction set");
    return;
  }
  if (path >= 0) color_force_path(static_cast<ColorPath>(path));
  timed_frames(state, out, regime, [&](size_t k) {
    const KernelContext c = context_for(s, flip, pool().input(k));
    run_kernel(c, out, out.slot(k), allbands);
  });
  color_clear_forced_path();
}

void BM_LibyuvYuy2ToArgb(benchmark::State& state, Regime regime) {
  Output out(Shape{1, false, 0});
  timed_frames(state, out, regime, [&](size_t k) {
    libyuv::YUY2ToARGB(pool().input(k), static_cast<int>(kColorRowBytes), out.slot(k), static_cast<int>(kColorWidth * 4),
                       static_cast<int>(kColorWidth), static_cast<int>(kColorHeight));
  });
}

void BM_OpenCvYuy2ToBgra(benchmark::State& state, Regime regime, int threads) {
  Output out(Shape{1, false, 0});
  const int before = cv::getNumThreads();
  cv::setNumThreads(threads);
  timed_frames(state, out, regime, [&](size_t k) {
    cv::Mat src(static_cast<int>(kColorHeight), static_cast<int>(kColorWidth), CV_8UC2,
                const_cast<uint8_t*>(pool().input(k)));
    cv::Mat dst(static_cast<int>(kColorHeight), static_cast<int>(kColorWidth), CV_8UC4, out.slot(k));
    cv::cvtColor(src, dst, cv::COLOR_YUV2BGRA_YUY2);
  });
  cv::setNumThreads(before);
}

// The machine's path (one band) and libyuv timed in turns (in_turns.h):
// the time shown is ours, "x_libyuv" ours over libyuv's.
void BM_ColorBesideLibyuv(benchmark::State& state, Regime regime) {
  const Shape shape{1, false, 0};
  Output out(shape);
  color_clear_forced_path();
  size_t k = 0;
  const auto frame = [&] { return regime == kRotating ? k++ : 0; };
  const TurnTimes t = time_in_turns(
      state,
      [&] {
        const size_t f = frame();
        const KernelContext c = context_for(shape, false, pool().input(f));
        run_kernel(c, out, out.slot(f), false);
      },
      [&] {
        const size_t f = frame();
        libyuv::YUY2ToARGB(pool().input(f), static_cast<int>(kColorRowBytes), out.slot(f),
                           static_cast<int>(kColorWidth * 4), static_cast<int>(kColorWidth),
                           static_cast<int>(kColorHeight));
      });
  state.counters["libyuv_ms"] = t.runs ? t.peer / static_cast<double>(t.runs) * 1e3 : 0;
  state.counters["x_libyuv"] = t.peer > 0 ? t.ours / t.peer : 0;
}

constexpr int kMachine = -1;

template <typename... Args>
void reg(const std::string& name, Args&&... args) {
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.5);
}

void register_all() {
  for (Regime regime : {kCached, kRotating}) {
    const std::string rg = regime == kCached ? "cached/" : "rotating/";
    // ARGB char, one band, each path, beside libyuv.
    reg(rg + "ArgbChar/OneBand/machine", BM_ColorKernel, regime, Shape{1, false, 0}, false, false, kMachine);
    reg(rg + "ArgbChar/OneBand/avx512", BM_ColorKernel, regime, Shape{1, false, 0}, false, false,
        static_cast<int>(ColorPath::Avx512));
    reg(rg + "ArgbChar/OneBand/avx2", BM_ColorKernel, regime, Shape{1, false, 0}, false, false,
        static_cast<int>(ColorPath::Avx2));
    reg(rg + "ArgbChar/OneBand/ssse3", BM_ColorKernel, regime, Shape{1, false, 0}, false, false,
        static_cast<int>(ColorPath::Ssse3));
    reg(rg + "ArgbChar/OneBand/tables", BM_ColorKernel, regime, Shape{1, false, 0}, false, false,
        static_cast<int>(ColorPath::Scalar));
    reg(rg + "ArgbChar/OneBand/libyuv", BM_LibyuvYuy2ToArgb, regime);
    reg(rg + "ArgbChar/OneBand/opencv", BM_OpenCvYuy2ToBgra, regime, 1);
    benchmark::RegisterBenchmark((rg + "ArgbChar/OneBand/machine_beside_libyuv").c_str(), BM_ColorBesideLibyuv, regime)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(0.5);
    // ARGB char, all bands, beside OpenCV with as many threads.
    reg(rg + "ArgbChar/AllBands/machine", BM_ColorKernel, regime, Shape{1, false, 0}, false, true, kMachine);
    reg(rg + "ArgbChar/AllBands/opencv", BM_OpenCvYuy2ToBgra, regime, kThreads);
    // Every layout, type and mirroring; then the depth-space walk with the
    // visibility test and the player filter at full resolution.
    struct Named {
      const char* name;
      t_atom_long colormap;
    };
    const Named layouts[] = {{"Argb", 1}, {"Uyvy", 3}, {"Rgb", 4}, {"Rgba", 5}};
    for (bool allbands : {false, true}) {
      const std::string bands = allbands ? "AllBands" : "OneBand";
      for (const Named& l : layouts)
        for (bool isfloat : {false, true}) {
          if (isfloat && l.colormap == 3) continue;
          for (bool flip : {false, true}) {
            const std::string name = rg + "Layout/" + l.name + (isfloat ? "Float32" : "Char") +
                                     (flip ? "/flip/" : "/") + bands;
            reg(name, BM_ColorKernel, regime, Shape{l.colormap, isfloat, 0}, flip, allbands, kMachine);
          }
        }
      for (bool isfloat : {false, true}) {
        const std::string type = isfloat ? "Float32" : "Char";
        reg(rg + "Align1Depthvis/Argb" + type + "/" + bands, BM_ColorKernel, regime, Shape{1, isfloat, 1}, false,
            allbands, kMachine);
        reg(rg + "Align2Players/Argb" + type + "/" + bands, BM_ColorKernel, regime, Shape{1, isfloat, 2}, false,
            allbands, kMachine);
      }
    }
  }
}

const int kRegistered = (register_all(), 0);

}  // namespace
