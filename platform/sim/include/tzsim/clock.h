// Machine time: the one clock of the simulated machine, shared by the host,
// the Windows stand-in and every simulated runtime (sensor, faces, sound).
//
// The rule:
// - Machine time moves only when something moves it: a script's `wait MS`
//   (tzhost), a test calling advance(), or Sleep (and the host's
//   systhread_sleep) on the host's main thread. GetTickCount and the host
//   clock read it; real time never leaks in, so a script gives the same
//   result on a fast machine, under sanitizers and under an emulator.
// - On any other thread, Sleep and a timed wait (WaitForSingleObject /
//   WaitForMultipleObjects with a time-out) block until machine time passes
//   their deadline or their event fires. A timed wait on the main thread
//   moves machine time on, step by step, until its event fires or its
//   deadline is reached.
// - advance(ms) moves the clock in steps: to each deadline of a waiting
//   thread and each timer due before the target, in order. After every step
//   it waits until the registered workers are idle at that time, with a
//   bound on real time, so that a worker polling every 28 ms runs once per
//   28 ms of machine time, whatever the size of the step asked for.
//
// Workers: a thread is a registered worker while a WorkerScope lives on it
// (the host's systhread_create registers every thread it starts). A worker
// is idle while it blocks in a machine-time wait (Sleep, a Windows wait,
// wait_until) that cannot end at the current time; a worker that computes,
// or blocks on anything else, is busy. A simulated runtime whose own thread
// must be waited for registers it the same way.
//
// Timers let a simulated runtime make things happen at machine times (an
// audio frame arriving every 16 ms): the callback runs on the thread that
// advances the clock, with the clock at the due time, before the waiting
// threads are woken for that step.
#pragma once

#include <cstdint>
#include <functional>

namespace tzsim {
namespace clock {

constexpr uint64_t kNever = UINT64_MAX;

// Milliseconds of machine time since the machine started (0 at start).
uint64_t now_ms();

// Moves machine time on by `milliseconds` as described above. Returns false
// when some step's idle wait hit the real-time bound (workers still busy).
bool advance(uint64_t milliseconds);
// Waits until every registered worker is idle at the current time, at most
// `real_ms` of real time; false when the bound was hit.
bool wait_idle(unsigned real_ms);
// The real-time bound of each step's idle wait (default 10000 ms).
void set_idle_bound_ms(unsigned real_ms);
// Steps whose idle wait hit the bound since the last reset.
uint64_t stalled_steps();

// The host's main thread (default: the thread that loaded the machine).
void set_main_thread_here();
bool on_main_thread();

// Registers the calling thread as a worker for its lifetime.
//
// A thread's creator calls expect_worker() before starting it, and the new
// thread takes that registration over with WorkerScope(kAdopt): the worker
// counts as busy from its creation, so an advance made right after cannot
// slip past a thread that has not reached its first wait yet. When the
// thread cannot be started, the creator calls unexpect_worker().
void expect_worker();
void unexpect_worker();
enum AdoptTag { kAdopt };
class WorkerScope {
 public:
  WorkerScope();
  explicit WorkerScope(AdoptTag);
  ~WorkerScope();
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;
};
size_t registered_workers();
// Registered workers idle at the current time.
size_t idle_workers();

// Blocks the calling thread until `ready()` returns true (true) or machine
// time reaches `deadline_ms` (false). `ready` runs under the clock's lock:
// it must be quick and must not call the Windows stand-in. Whoever changes
// what `ready` reads calls notify() afterwards. On the main thread a
// deadline other than kNever moves machine time on, as a timed wait does.
bool wait_until(const std::function<bool()>& ready, uint64_t deadline_ms);
void notify();

// Sleep's rule: advances on the main thread, blocks elsewhere.
void sleep_ms(uint64_t milliseconds);

// A callback at machine time `first_due_ms`, then every `period_ms` (0: once).
// Returns an id for remove_timer. A callback already running may finish
// after remove_timer returns on another thread.
uint64_t add_timer(uint64_t first_due_ms, uint64_t period_ms, std::function<void(uint64_t due_ms)> callback);
void remove_timer(uint64_t id);

// Back to machine time 0 with no timers; for tests that start afresh.
// Waiting threads keep their deadlines.
void reset();

}  // namespace clock
}  // namespace tzsim
