// Can the thread-sanitizer build still see a race? One shared value, a host
// worker thread on machine time (Sleep) and the host's scheduler thread
// banging on machine time, as `every` does, while the main thread moves the
// clock. Run as `race_check CASE`; built only under ThreadSanitizer, where
// ctest expects a report from the unguarded cases and none from the others:
//   unguarded  the worker writes, the bang reads and writes, no lock
//   main       the worker writes, the main thread reads between its Sleeps
//   mutex      as unguarded, both under one host mutex
//   event      the worker hands each value over with an event and waits
//              for the bang's event before the next
//   handover   the main thread and the bang share the value with no lock:
//              the host never runs them at the same time
//   timer      a runtime's timer wakes the worker, which writes and hands
//              the value to the main thread with an event; the main thread
//              writes it before the next tick: the timer runs on the thread
//              that moves the clock, yet orders nothing for the worker, as
//              a runtime's own thread would not
// Every case also reads the value after joining the worker.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tz_host_control.h"
#include "tz_max.h"
#include "tz_windows.h"
#include "tzsim/clock.h"

namespace {

enum class Case { Unguarded, Main, Mutex, Event, Handover, Timer };

Case g_case = Case::Unguarded;
long g_shared = 0;  // the value the threads share
t_systhread_mutex g_mutex = nullptr;
HANDLE g_ready = nullptr;  // set by the worker: a value is there
HANDLE g_taken = nullptr;  // set by the bang: the value was read
HANDLE g_tick = nullptr;   // set by the runtime's timer

constexpr int kWorkerRounds = 10;
constexpr uint64_t kWorkerPeriodMs = 10;
constexpr uint64_t kBangPeriodMs = 7;
constexpr int kMainSteps = 30;
constexpr unsigned kMainStepMs = 5;

void* worker_entry(void*) {
  for (int i = 0; i < kWorkerRounds; ++i) {
    if (g_case == Case::Timer) {
      WaitForSingleObject(g_tick, INFINITE);
      g_shared += 1;
      SetEvent(g_ready);
      continue;
    }
    if (g_case == Case::Handover) break;
    if (g_case == Case::Mutex) systhread_mutex_lock(g_mutex);
    g_shared += 1;
    if (g_case == Case::Mutex) systhread_mutex_unlock(g_mutex);
    if (g_case == Case::Event) {
      SetEvent(g_ready);
      WaitForSingleObject(g_taken, INFINITE);
    } else {
      Sleep(kWorkerPeriodMs);
    }
  }
  return nullptr;
}

// What a bang does here: polls an event with a zero time-out and reads the
// tick count, as the frame step does, then uses the value.
void bang() {
  if (g_case == Case::Timer) return;  // the events are the worker's and the main thread's
  const DWORD polled = WaitForSingleObject(g_ready, 0);
  (void)GetTickCount();
  switch (g_case) {
    case Case::Unguarded:
    case Case::Handover: g_shared += 2; break;
    case Case::Main:
    case Case::Timer: break;
    case Case::Mutex:
      systhread_mutex_lock(g_mutex);
      g_shared += 2;
      systhread_mutex_unlock(g_mutex);
      break;
    case Case::Event:
      if (polled == WAIT_OBJECT_0) {
        g_shared += 2;
        SetEvent(g_taken);
      }
      break;
  }
}

// The host's scheduler thread, as tzhost's `every` runs it.
struct SchedulerThread {
  std::atomic<bool> stop{false};
  uint64_t ticket = tzsim::clock::expect_worker();
  std::thread thread;

  SchedulerThread() {
    thread = std::thread([this] {
      tzsim::clock::WorkerScope worker(tzsim::clock::kAdopt, ticket, tzsim::clock::Group::Scheduler);
      uint64_t due = tzsim::clock::now_ms() + kBangPeriodMs;
      while (!tzsim::clock::wait_until([this] { return stop.load(); }, due)) {
        bang();
        due += kBangPeriodMs;
      }
    });
  }
  ~SchedulerThread() {
    stop.store(true);
    tzsim::clock::notify();
    tzsim::clock::wait_worker_ended(ticket);
    thread.join();
  }
  SchedulerThread(const SchedulerThread&) = delete;
  SchedulerThread& operator=(const SchedulerThread&) = delete;
};

bool parse_case(const char* name) {
  static const struct {
    const char* name;
    Case value;
  } cases[] = {{"unguarded", Case::Unguarded},
               {"main", Case::Main},
               {"mutex", Case::Mutex},
               {"event", Case::Event},
               {"handover", Case::Handover},
               {"timer", Case::Timer}};
  for (const auto& c : cases) {
    if (std::strcmp(name, c.name) == 0) {
      g_case = c.value;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !parse_case(argv[1])) {
    std::fprintf(stderr, "usage: race_check unguarded|main|mutex|event|handover|timer\n");
    return 2;
  }
  tzhost_api::set_main_thread_here();
  systhread_mutex_new(&g_mutex, 0);
  g_ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_taken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_tick = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const uint64_t timer = tzsim::clock::add_timer(tzsim::clock::now_ms() + kWorkerPeriodMs, kWorkerPeriodMs,
                                                 [](uint64_t) { SetEvent(g_tick); });
  long seen = 0;
  {
    SchedulerThread scheduler;
    t_systhread worker = nullptr;
    if (systhread_create(reinterpret_cast<method>(worker_entry), nullptr, 0, 0, 0, &worker) != MAX_ERR_NONE) {
      std::fprintf(stderr, "race_check: cannot start the worker\n");
      return 1;
    }
    for (int i = 0; g_case == Case::Timer && i < kWorkerRounds; ++i) {
      // Waits in steps that move the clock, so that the timer runs here.
      while (WaitForSingleObject(g_ready, kMainStepMs) != WAIT_OBJECT_0) {
      }
      g_shared += 2;
    }
    for (int i = 0; i < kMainSteps; ++i) {
      Sleep(kMainStepMs);
      if (g_case == Case::Main) seen += g_shared;
      if (g_case == Case::Handover) g_shared += 1;
    }
    systhread_join(worker, nullptr);
  }
  seen += g_shared;
  tzsim::clock::remove_timer(timer);
  CloseHandle(g_tick);
  CloseHandle(g_ready);
  CloseHandle(g_taken);
  systhread_mutex_free(g_mutex);
  std::printf("race_check %s: %ld at machine time %llu\n", argv[1], seen,
              static_cast<unsigned long long>(tzsim::clock::now_ms()));
  return 0;
}
