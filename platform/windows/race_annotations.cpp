// The thread-sanitizer side of race_annotations.h: hidden regions ignore the
// thread's synchronisation and memory accesses; the orderings it shows are
// the sanitizer's release and acquire, made with the synchronisation let
// through for that one call.
#include "race_annotations.h"

#ifdef TZ_RACE_ANNOTATIONS

#include <thread>

extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
void AnnotateIgnoreSyncBegin(const char* file, int line);
void AnnotateIgnoreSyncEnd(const char* file, int line);
}

namespace tzwin {
namespace race {

namespace {

thread_local int t_hidden_depth = 0;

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
// of the host's scheduler threads (Turn::group 1).
bool host_thread_locked() {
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

}  // namespace race
}  // namespace tzwin

#endif
