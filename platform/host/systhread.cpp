// Host threads.
#include <pthread.h>

#include <atomic>

#include "host_internal.h"
#include "tzsim/clock.h"

namespace {

struct HostThread {
  pthread_t id;
  method entry;
  void* arg;
  long status = 0;
  bool exited = false;
  uint64_t ticket = 0;  // its turn among the workers (tzsim/clock.h)
};

thread_local HostThread* t_current = nullptr;
std::atomic<long> g_unjoined{0};

void* start(void* p) {
  auto* t = static_cast<HostThread*>(p);
  t_current = t;
  // Host threads are the workers that advancing machine time waits for.
  tzsim::clock::WorkerScope worker(tzsim::clock::kAdopt, t->ticket);
  void* r = reinterpret_cast<void* (*)(void*)>(reinterpret_cast<void (*)(void)>(t->entry))(t->arg);
  if (!t->exited) t->status = static_cast<long>(reinterpret_cast<intptr_t>(r));
  return nullptr;
}

}  // namespace

extern "C" {

long systhread_create(method entryproc, void* arg, long stacksize, long priority, long flags, t_systhread* thread) {
  if (!entryproc || !thread) return MAX_ERR_INVALID_PTR;
  auto* t = new HostThread{};
  t->entry = entryproc;
  t->arg = arg;
  t->ticket = tzsim::clock::expect_worker();
  if (pthread_create(&t->id, nullptr, start, t) != 0) {
    tzsim::clock::unexpect_worker();
    delete t;
    *thread = nullptr;
    return MAX_ERR_GENERIC;
  }
  ++g_unjoined;
  *thread = t;
  return MAX_ERR_NONE;
}

long systhread_join(t_systhread thread, unsigned int* retval) {
  auto* t = static_cast<HostThread*>(thread);
  if (!t) return MAX_ERR_INVALID_PTR;
  // Its last turn may still be to come: the join is a machine wait first.
  tzsim::clock::wait_worker_ended(t->ticket);
  pthread_join(t->id, nullptr);
  --g_unjoined;
  if (retval) *retval = static_cast<unsigned int>(t->status);
  delete t;
  return MAX_ERR_NONE;
}

// Records the exit code; the thread ends when its entry returns, so the
// call belongs at the end of the entry.
void systhread_exit(long status) {
  if (!t_current) return;
  t_current->status = status;
  t_current->exited = true;
}

// Machine time, as the Windows Sleep: the main thread moves it on, other
// threads wait for it.
void systhread_sleep(long milliseconds) {
  if (milliseconds > 0) tzsim::clock::sleep_ms(static_cast<uint64_t>(milliseconds));
}

t_systhread systhread_self(void) { return t_current; }

}  // extern "C"

namespace tzhost_api {

size_t unjoined_host_thread_count() { return static_cast<size_t>(g_unjoined.load()); }

}  // namespace tzhost_api

extern "C" {

}  // extern "C"
