// Machine time: the one clock of the simulated machine, shared by the host,
// the Windows stand-in and every simulated runtime (sensor, faces, sound).
//
// The rule:
// - Machine time moves only when something moves it: a script's `wait MS`
//   (tzhost), a test calling advance(), Sleep (and the host's
//   systhread_sleep) on the host's main thread, or the main thread blocked
//   on a Lock (a host mutex) that a worker holds, or on a join, with every
//   worker idle: then time moves on to the next deadline or timer, for the
//   sleeper that holds the lock or is joined, as real time would pass.
//   GetTickCount and the host
//   clock read it; real time never leaks in, so a script gives the same
//   result on a fast machine, under sanitizers and under an emulator.
// - On any other thread, Sleep and a timed wait (WaitForSingleObject /
//   WaitForMultipleObjects with a time-out) block until machine time passes
//   their deadline or their event fires. A timed wait on the main thread
//   moves machine time on, step by step, until its event fires or its
//   deadline is reached.
// - advance(ms) moves the clock in steps: to each deadline of a waiting
//   thread and each timer due before the target, in order, and serves each
//   instant it reaches (see below), so that a worker polling every 28 ms runs
//   once per 28 ms of machine time, whatever the size of the step asked for.
//
// One instant is served in a fixed order, so that what the workers and the
// host do at one machine time never depends on thread timing:
// 1. the timers due at that time run, in order of due time and then of
//    registration, on the thread that advances the clock;
// 2. the registered workers run one at a time. A worker whose wait can end
//    (its deadline reached, what it waits for set) waits for its turn, and
//    takes what it waits for (an auto-reset event's signal, a Lock) only
//    then, so one SetEvent releases the first waiter by turn; when
//    every worker is settled (idle, or waiting for its turn), the first by
//    turn goes on and runs until it waits again (or ends), then the next.
//    Turns: runtime workers first, the host's scheduler threads (tzhost's
//    `every`, which send the bangs) last; within each, the order in which
//    the workers were registered. A new worker waits for its turn before it
//    runs, as a woken one does. A worker woken by one that runs (an event it
//    set) takes its turn in the same instant, by the same order.
// 3. the instant is over when every worker is idle and none waits for its
//    turn (at most a real-time bound, default 120 s, only ever reached by a
//    fault: a worker that never waits).
// Turns are given only by a thread serving: advance() and wait_idle(), and
// any thread that is not a worker while it blocks in a machine-time wait
// (the main thread joining a worker serves its turns). So a worker never
// runs while the main thread runs a script line; what a line sets going
// runs at the next wait, Sleep or join.
//
// Workers: a thread is a registered worker while a WorkerScope lives on it
// (the host's systhread_create registers every thread it starts). A worker
// is idle while it blocks in a machine-time wait (Sleep, a Windows wait,
// wait_until, wait_worker_ended, a Lock) that cannot end at the current
// time; a worker that computes, or blocks on anything else, is busy. A wait
// that no thread the clock knows of can end (threads waiting on each other)
// is reported once on standard error after the real-time bound, naming the
// waiting threads and what each waits for. A simulated
// runtime whose own thread must be waited for registers it the same way,
// and joins it with wait_worker_ended() first.
//
// Timers let a simulated runtime make things happen at machine times (an
// audio frame arriving every 64 ms): the callback runs on the thread that
// advances the clock, with the clock at the due time, before any worker
// takes its turn in that instant.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

namespace tzsim {
namespace clock {

constexpr uint64_t kNever = UINT64_MAX;

// Milliseconds of machine time since the machine started (0 at start).
uint64_t now_ms();

// Moves machine time on by `milliseconds` as described above, serving the
// current instant first (advance(0) only serves it). Returns false when
// some step hit the real-time bound (a worker still busy).
bool advance(uint64_t milliseconds);
// Serves the current instant: runs the workers' turns until every worker is
// idle at the current time, at most `real_ms` of real time; false when the
// bound was hit.
bool wait_idle(unsigned real_ms);
// The real-time bound of serving each instant (default 120000 ms).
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
//
// expect_worker() returns the worker's ticket, its place in the order of an
// instant; the new thread passes it to WorkerScope, with its group: the
// host's scheduler threads (tzhost's `every`) take their turns after every
// runtime worker. A scope made without a ticket takes the next one.
enum class Group { Runtime, Scheduler };
uint64_t expect_worker();
void unexpect_worker();
enum AdoptTag { kAdopt };
class WorkerScope {
 public:
  WorkerScope();
  explicit WorkerScope(AdoptTag, uint64_t ticket = 0, Group group = Group::Runtime);
  ~WorkerScope();
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;
};
// Waits until the worker with `ticket` has left its WorkerScope, as a
// machine wait (so the main thread serves the instant meanwhile, and moves
// machine time on once every worker is idle, as a lock wait does); a thread
// that joins a worker calls it first.
void wait_worker_ended(uint64_t ticket);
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

// Who holds a lock that a thread may hold across a machine-time wait (the
// host's mutexes), kept by the clock. A thread that finds it held waits for
// it as a machine wait: a worker is idle meanwhile and takes it at its turn;
// the main thread, when a worker holds it and every worker is idle, moves
// machine time on to the next deadline or timer, so that a holder asleep in
// machine time wakes and lets go, as after a pause on the real platform.
// Another thread takes it as soon as it is free. It orders; it guards no memory: the caller keeps a
// real mutex beside it for that (lock this first, let go of it last).
class Lock {
 public:
  explicit Lock(bool recursive) : recursive_(recursive) {}
  void lock();
  bool try_lock();
  // Does nothing for a thread that does not hold it.
  void unlock();

 private:
  bool free_for(std::thread::id thread) const;

  const bool recursive_;
  // Under the clock's own lock.
  std::thread::id owner_;
  bool owner_worker_ = false;  // a registered worker holds it
  unsigned long depth_ = 0;
  unsigned long waiting_ = 0;
};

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
