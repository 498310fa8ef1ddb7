// A whole `bang` of an open box (depth long, infrared long, player, xyzw
// cloud, no alignment) with the frame already made and the outlets going
// nowhere. Between bangs, with the clock stopped, the machine time moves on
// one frame and a second box on the same sensor takes that frame first,
// so the simulated sensor has rendered it before the timed bang.
//
// Allocation inside the timed bang: external_new_per_bang counts the
// operator new calls made from the external's own code (the caller lies in
// this program, where the external is linked in), other_new_per_bang those
// of the simulated runtime and host libraries (their frame objects, method
// calls); host_blocks_per_bang counts host memory blocks left behind. The
// external's counts stay 0: a bang allocates nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "common/symbols.h"
#include "object/class_registration.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "object/startup.h"
#include "tz_host_control.h"
#include "tzsim/clock.h"
#include "tzsim/machine.h"
#include "tzsim/scene.h"
#include "tzsim/sensor.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_news{0};
constexpr long kRecorded = 1024;
void* g_callers[kRecorded];

using Clock = std::chrono::steady_clock;
// Nanoseconds spent in the parallel calculation during the timed bang, and
// the time of its first outlet call.
std::atomic<bool> g_timing{false};
std::atomic<long long> g_kernelNs{0};
Clock::time_point g_firstOutlet;
bool g_outletSeen = false;

template <typename Fn>
Fn next_definition(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

struct KernelTimer {
  Clock::time_point start = Clock::now();
  ~KernelTimer() {
    if (g_timing.load(std::memory_order_relaxed))
      g_kernelNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  }
};

}  // namespace

// The external calls the host's parallel calculation through these, which
// time the call and hand it to the host's own definition.
extern "C" void jit_parallel_ndim_simplecalc1(method fn, void* data, long dimcount, long* dim, long planecount,
                                              t_jit_matrix_info* minfo1, char* bp1, long flags1) {
  using Fn = void (*)(method, void*, long, long*, long, t_jit_matrix_info*, char*, long);
  static const Fn host = next_definition<Fn>("jit_parallel_ndim_simplecalc1");
  KernelTimer timer;
  host(fn, data, dimcount, dim, planecount, minfo1, bp1, flags1);
}

extern "C" void jit_parallel_ndim_simplecalc4(method fn, void* data, long dimcount, long* dim, long planecount,
                                              t_jit_matrix_info* minfo1, char* bp1, t_jit_matrix_info* minfo2,
                                              char* bp2, t_jit_matrix_info* minfo3, char* bp3,
                                              t_jit_matrix_info* minfo4, char* bp4, long flags1, long flags2,
                                              long flags3, long flags4) {
  using Fn = void (*)(method, void*, long, long*, long, t_jit_matrix_info*, char*, t_jit_matrix_info*, char*,
                      t_jit_matrix_info*, char*, t_jit_matrix_info*, char*, long, long, long, long);
  static const Fn host = next_definition<Fn>("jit_parallel_ndim_simplecalc4");
  KernelTimer timer;
  host(fn, data, dimcount, dim, planecount, minfo1, bp1, minfo2, bp2, minfo3, bp3, minfo4, bp4, flags1, flags2,
       flags3, flags4);
}

// The replacement pair allocates with malloc and frees with free.
#pragma GCC diagnostic push  // popped at the end of the file
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) {
    const long n = g_news.fetch_add(1, std::memory_order_relaxed);
    if (n < kRecorded) g_callers[n] = __builtin_return_address(0);
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

t_max_jit_tz_orvane* make_box() {
  t_atom gldepth;
  atom_setsym(&gldepth, gensym("gldepth"));
  auto* x = reinterpret_cast<t_max_jit_tz_orvane*>(tzhost_api::box_new("tz.orvane", 1, &gldepth));
  if (!x) return nullptr;
  t_jit_tz_orvane* j = x->jitob;
  t_atom one;
  atom_setlong(&one, 1);
  for (const char* name : {"depthmap", "irmap", "playermap"}) object_attr_setvalueof(j, gensym(name), 1, &one);
  t_atom type;
  atom_setsym(&type, gensym("long"));
  object_attr_setvalueof(j, gensym("type"), 1, &type);
  object_attr_setvalueof(j, gensym("irtype"), 1, &type);
  max_jit_tz_orvane_open(x, gensym("open"), 0, nullptr);
  return x;
}

void BM_Bang(benchmark::State& state) {
  char root[] = "/tmp/tzbench-XXXXXX";
  if (!mkdtemp(root) || !tzsim::machine_open(root)) {
    state.SkipWithError("no machine");
    return;
  }
  g_commonSymbols = common_symbols_gettable();
  intern_cached_symbols();
  if (!max_jit_tz_orvane_class) {
    jit_tz_orvane_init();
    max_jit_tz_orvane_register_class();
  }
  tzhost_api::set_console_sink([](tzhost_api::ConsoleKind, const std::string&) {});
  tzhost_api::set_outlet_sink([](t_object*, long, t_symbol*, long, const t_atom*) {
    if (g_timing.load(std::memory_order_relaxed) && !g_outletSeen) {
      g_outletSeen = true;
      g_firstOutlet = Clock::now();
    }
  });
  tzhost_api::set_parallel_threads(state.range(0));
  tzsim::scene::enter(1, 0.0, 2.5);

  t_max_jit_tz_orvane* box = make_box();
  t_max_jit_tz_orvane* renderer = make_box();
  if (!box || !renderer || box->openstate != 2) {
    state.SkipWithError("the box did not open");
    return;
  }
  Dl_info self{};
  dladdr(reinterpret_cast<void*>(&make_box), &self);
  long external = 0, other = 0, blocks = 0, failed = 0;
  double bangNs = 0, kernelNs = 0, outputNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tzsim::clock::advance(34);
    max_jit_tz_orvane_bang(renderer);
    const size_t blocksBefore = tzhost_api::live_host_block_count();
    g_news = 0;
    g_counting = true;
    g_kernelNs = 0;
    g_outletSeen = false;
    g_timing = true;
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    max_jit_tz_orvane_bang(box);
    const Clock::time_point end = Clock::now();
    state.PauseTiming();
    g_timing = false;
    g_counting = false;
    bangNs += std::chrono::duration<double, std::nano>(end - start).count();
    kernelNs += static_cast<double>(g_kernelNs.load());
    if (g_outletSeen) outputNs += std::chrono::duration<double, std::nano>(end - g_firstOutlet).count();
    const long made = g_news;
    for (long i = 0; i < made; ++i) {
      Dl_info where{};
      // Calls past the record are counted as the external's, to be safe.
      const bool ours = i >= kRecorded || (dladdr(g_callers[i], &where) && where.dli_fbase == self.dli_fbase);
      (ours ? external : other) += 1;
    }
    blocks += static_cast<long>(tzhost_api::live_host_block_count() - blocksBefore);
    failed += box->openstate != 2;
    state.ResumeTiming();
  }
  state.counters["external_new_per_bang"] =
      benchmark::Counter(static_cast<double>(external), benchmark::Counter::kAvgIterations);
  state.counters["other_new_per_bang"] =
      benchmark::Counter(static_cast<double>(other), benchmark::Counter::kAvgIterations);
  state.counters["host_blocks_per_bang"] =
      benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kAvgIterations);
  const double n = static_cast<double>(state.iterations());
  state.counters["kernels_us"] = kernelNs / n / 1000;
  state.counters["outputs_us"] = outputNs / n / 1000;
  state.counters["frame_step_us"] = (bangNs - kernelNs - outputNs) / n / 1000;
  tzhost_api::set_parallel_threads(0);
  if (failed) state.SkipWithError("a bang closed the box");
  tzhost_api::box_free(&renderer->ob);
  tzhost_api::box_free(&box->ob);
}

}  // namespace

// 0: the host's own threads (caller and three workers); 2: caller and one worker.
BENCHMARK(BM_Bang)->ArgName("threads")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

#pragma GCC diagnostic pop
