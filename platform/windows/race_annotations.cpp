// The thread-sanitizer side of race_annotations.h: hidden regions ignore the
// thread's synchronisation and memory accesses; the orderings it shows are
// the sanitizer's release and acquire, made with the synchronisation let
// through for that one call.
#include "race_annotations.h"

#include "tzsim/race.h"

#ifdef TZ_RACE_ANNOTATIONS

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
void AnnotateIgnoreSyncBegin(const char* file, int line);
void AnnotateIgnoreSyncEnd(const char* file, int line);
void* __tsan_get_current_fiber();
void* __tsan_create_fiber(unsigned flags);
void __tsan_switch_to_fiber(void* fiber, unsigned flags);
}

namespace tzwin {
namespace race {

namespace {

// Read by the probe at every product function's entry.
__attribute__((tls_model("initial-exec"))) thread_local int t_hidden_depth = 0;

// __tsan_switch_to_fiber_no_sync: the switch orders nothing.
constexpr unsigned kFiberNoSync = 1;

// The runtime's fiber of each thread that runs its work, and what the
// thread was on when it switched there.
thread_local void* t_runtime_fiber = nullptr;
thread_local void* t_caller_fiber = nullptr;
thread_local int t_runtime_depth = 0;
thread_local int t_caller_hidden = 0;

// The host's main thread and its scheduler threads hand their turns over here.
char g_host_turn;

void ignore_on() {
  AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
  __tsan_ignore_thread_begin();
}

void ignore_off() {
  __tsan_ignore_thread_end();
  AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
}

// With the scheduler's lock held: the main thread, or a worker in the group
// of the host's scheduler threads (Turn::group 1); never the runtime's work
// that the main thread runs on the runtime's fiber.
bool host_thread_locked() {
  if (t_runtime_depth > 0) return false;
  return std::this_thread::get_id() == scheduler().main_thread || (is_worker_thread() && worker_turn().group == 1);
}

}  // namespace

void hide_begin() {
  if (t_hidden_depth++ == 0) ignore_on();
}

void hide_end() {
  if (--t_hidden_depth == 0) ignore_off();
}

void release(const void* addr) {
  if (t_hidden_depth) AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
  __tsan_release(const_cast<void*>(addr));
  if (t_hidden_depth) AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
}

void acquire(const void* addr) {
  if (t_hidden_depth) AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
  __tsan_acquire(const_cast<void*>(addr));
  if (t_hidden_depth) AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
}

void host_handover_release() {
  if (host_thread_locked()) release(&g_host_turn);
}

void host_handover_acquire() {
  if (host_thread_locked()) acquire(&g_host_turn);
}

int show_begin() {
  const int saved = t_hidden_depth;
  if (saved) ignore_off();
  t_hidden_depth = 0;
  return saved;
}

void show_end(int saved) {
  if (saved) ignore_on();
  t_hidden_depth = saved;
}

void runtime_begin() {
  if (t_runtime_depth++ > 0) {
    hide_begin();
    return;
  }
  if (!t_runtime_fiber) {
    // Made hidden: its start orders nothing either.
    hide_begin();
    t_runtime_fiber = __tsan_create_fiber(kFiberNoSync);
    hide_end();
  }
  // The hidden depth is the fiber's: the caller's is kept for its return.
  t_caller_fiber = __tsan_get_current_fiber();
  t_caller_hidden = t_hidden_depth;
  t_hidden_depth = 0;
  __tsan_switch_to_fiber(t_runtime_fiber, kFiberNoSync);
  hide_begin();
}

void runtime_end() {
  hide_end();
  if (--t_runtime_depth > 0) return;
  __tsan_switch_to_fiber(t_caller_fiber, kFiberNoSync);
  t_hidden_depth = t_caller_hidden;
}

}  // namespace race
}  // namespace tzwin

// The probe: the product is built with -finstrument-functions in this build,
// and any function of it that runs while the thread is hidden stops the
// program.
extern "C" __attribute__((visibility("default"), no_instrument_function)) void __cyg_profile_func_enter(
    void* function, void* call_site) {
  if (tzwin::race::t_hidden_depth <= 0) return;
  // Named by module and offset (the product's symbols are hidden): addr2line
  // -f -C -e MODULE OFFSET gives the function and its caller.
  Dl_info at{}, from{};
  dladdr(function, &at);
  dladdr(call_site, &from);
  auto offset = [](void* p, const Dl_info& i) {
    return static_cast<unsigned long>(static_cast<char*>(p) - static_cast<char*>(i.dli_fbase));
  };
  std::fprintf(stderr,
               "race probe: product code ran hidden from the sanitizer (depth %d): %s+0x%lx called from %s+0x%lx\n",
               tzwin::race::t_hidden_depth, at.dli_fname ? at.dli_fname : "?", offset(function, at),
               from.dli_fname ? from.dli_fname : "?", offset(call_site, from));
  std::abort();
}

extern "C" __attribute__((visibility("default"), no_instrument_function)) void __cyg_profile_func_exit(void*,
                                                                                                       void*) {}

namespace tzsim {
namespace race {

void hide_begin() { tzwin::race::hide_begin(); }
void hide_end() { tzwin::race::hide_end(); }
void runtime_begin() { tzwin::race::runtime_begin(); }
void runtime_end() { tzwin::race::runtime_end(); }
int show_begin() { return tzwin::race::show_begin(); }
void show_end(int saved) { tzwin::race::show_end(saved); }

}  // namespace race
}  // namespace tzsim

#else

namespace tzsim {
namespace race {

void hide_begin() {}
void hide_end() {}
void runtime_begin() {}
void runtime_end() {}
int show_begin() { return 0; }
void show_end(int) {}

}  // namespace race
}  // namespace tzsim

#endif
