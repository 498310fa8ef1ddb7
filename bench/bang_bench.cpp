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

}  // namespace

// The replacement pair allocates with malloc and frees with free.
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
  tzhost_api::set_outlet_sink([](t_object*, long, t_symbol*, long, const t_atom*) {});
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
  for (auto _ : state) {
    state.PauseTiming();
    tzsim::clock::advance(34);
    max_jit_tz_orvane_bang(renderer);
    const size_t blocksBefore = tzhost_api::live_host_block_count();
    g_news = 0;
    g_counting = true;
    state.ResumeTiming();
    max_jit_tz_orvane_bang(box);
    state.PauseTiming();
    g_counting = false;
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
  if (failed) state.SkipWithError("a bang closed the box");
  tzhost_api::box_free(&renderer->ob);
  tzhost_api::box_free(&box->ob);
}

}  // namespace

BENCHMARK(BM_Bang)->Unit(benchmark::kMicrosecond)->UseRealTime();
