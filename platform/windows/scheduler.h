// The lock, condition variables and machine clock that every wait of the
// Windows stand-in shares (see tzsim/clock.h for the rule they follow).
//
// The states, all under `Scheduler::lock`. A thread that waits puts a Waiter
// in `waiters` and looks at what it waits for (machine_wait):
// - `generation` counts the changes that may end a wait (an event set, a
//   lock let go, a worker ended, the clock moved); bump_locked makes one and
//   wakes every waiter to look again.
// - `checked`: the generation at which a worker last looked and could not
//   go on. Until it has looked at the current generation it may be about to
//   go on, and the clock counts it as busy.
// - `candidate`: a worker whose wait can end (what it waits for is there,
//   or its deadline passed). It waits for its turn and takes nothing yet: it
//   takes what it waits for (an auto-reset event's signal, a lock) at its
//   turn, so the order of the turns decides who gets it, never the order in
//   which the operating system wakes the threads.
// - `granted`: a serving thread chose it, the first candidate by turn. It
//   takes what it waits for and leaves the wait, or, when a worker before it
//   took it, waits on as before. Only one granted worker runs at a time.
// A worker is settled (`idle` in the counts) while it waits and is either a
// candidate not yet granted or has looked at the current generation; every
// other registered worker (computing, just granted, blocked on anything that
// is not a machine wait) is busy. `settled` wakes a serving thread when a
// worker may have settled; `changed` wakes the waiters.
//
// Serving (grant_next_locked): with every worker settled, the first
// candidate by turn is granted. advance(), wait_idle() and any thread that is
// not a worker while it waits serve; a worker never does.
//
// The clock promises: workers run one at a time, and only while the main
// thread waits (sleeps, waits for an event, a host mutex or a join, or
// moves the clock), whether in a script's `wait` or inside a line whose
// work waits; never while the main thread runs. An instant is served in
// the fixed order, so what the threads do is a function of the script alone. It cannot see a
// thread that is not registered, nor a worker blocked on a lock other than a
// tzsim::clock::Lock (a std::mutex, a condition variable, input): such a
// worker is busy, the instant waits for it at most the real-time bound
// (`idle_bound_ms`) and goes on with a stall counted. Nor can it end a wait
// that nothing can end (threads waiting on each other): it says so once on
// standard error after the bound, naming the waiting threads, and waits on,
// as the real platform would hang.
//
// Adding a wait: go through machine_wait with a `ready(take)` that only
// looks when `take` is false and takes what it waits for when true, and call
// bump_locked after any change that may end a wait. Adding a lock that a
// thread may hold across a machine-time wait: use tzsim::clock::Lock (the
// host's mutexes do). Never hold `lock` while calling into a runtime or the
// product (timers run without it) and take no other lock while holding it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace tzwin {

// A worker's place in the order in which the workers of one instant run:
// runtime workers before the host's scheduler threads, each group in the
// order the workers were registered.
struct Turn {
  int group = 0;        // 0 runtime workers, 1 the host's scheduler
  uint64_t ticket = 0;  // registration order
  bool operator<(const Turn& o) const { return group != o.group ? group < o.group : ticket < o.ticket; }
};

// What a wait is for: named in the report of a wait that does not end.
struct WaitFor {
  const char* what = "";  // e.g. "for an event", "in Sleep"
  uint64_t worker = 0;    // the worker whose end it waits for (a join), else 0
  // A join, or a lock held by a worker: while it points to true, on the main
  // thread and with every worker settled, machine time moves on to the next
  // deadline or timer for the sleeper that holds the lock or is joined, as
  // real time would. A lock held by a thread the clock does not know of
  // is waited for in real time.
  const bool* moves_time = nullptr;
};

struct Waiter {
  bool worker = false;
  bool main = false;
  Turn turn;
  WaitFor why;
  uint64_t deadline = 0;   // machine ms; kNever for none
  uint64_t checked = 0;    // the generation at which it last found itself not ready
  bool candidate = false;  // its wait can end; it waits for its turn
  bool granted = false;    // its turn came: it takes what it waits for and leaves the wait
  bool reported = false;   // the report of a wait that does not end was given
  bool moving = false;     // it has moved time on for a sleeper, since `moving_since`
  std::chrono::steady_clock::time_point moving_since;
};

struct Timer {
  uint64_t due = 0;
  uint64_t period = 0;
  std::shared_ptr<std::function<void(uint64_t)>> callback;
};

struct Scheduler {
  std::mutex lock;  // held only through a SchedulerLock (race_annotations.h)
  std::condition_variable changed;  // wakes waiters: an event fired, the clock moved
  std::condition_variable settled;  // wakes the advancer: a worker settled into a wait
  uint64_t now = 0;
  uint64_t generation = 1;  // bumped by every change that may end a wait
  std::set<Waiter*> waiters;
  size_t workers = 0;
  std::thread::id main_thread = std::this_thread::get_id();
  std::map<uint64_t, Timer> timers;
  uint64_t next_timer = 0;
  unsigned idle_bound_ms = 120000;
  uint64_t stalled = 0;
  uint64_t next_ticket = 0;
  std::set<uint64_t> ended;  // tickets of workers that left their WorkerScope, until joined
};

Scheduler& scheduler();

// A change that may end a wait: wakes the waiters and the threads serving.
void bump_locked(Scheduler& s);

// With every worker settled, lets the first waiting for its turn go on;
// false when some worker is not settled or none waits for its turn.
bool grant_next_locked(Scheduler& s);

// For a thread that is not a worker, waiting with no turn to give: on the
// main thread in a wait that `moves_time`, with every worker settled, moves
// machine time on to the next deadline or timer. Otherwise waits for a worker
// to settle, at most the real-time bound; when the bound passes with a
// worker still busy it counts a stall. The first time in a wait that a bound
// passes (a worker busy, nothing left that can end the wait, or time moved
// on for that long), says so on standard error, naming the waiting threads:
// a wait with no machine deadline would otherwise hang without a word.
void serve_idle_locked(Scheduler& s, std::unique_lock<std::mutex>& held, Waiter& self);

// Waits, with the scheduler's lock held, until `ready(take)` gives a result
// other than `not_ready` or machine time reaches `deadline`; then returns
// `not_ready`. `ready(false)` only looks; `ready(true)` takes what the wait
// is for (a worker calls it at its turn). On the main thread a finite
// deadline advances machine time.
template <class Result, class Ready>
Result machine_wait(std::unique_lock<std::mutex>& held, uint64_t deadline, Result not_ready, Ready ready,
                    const WaitFor& why);

// One step of advance(): waits for idle workers, moves the clock to the next
// point (a waiter's deadline or a timer) not later than `target`, runs the
// timers due and wakes the waiters. Called without the lock.
void advance_step(uint64_t target);

bool is_worker_thread();
Turn worker_turn();

template <class Result, class Ready>
Result machine_wait(std::unique_lock<std::mutex>& held, uint64_t deadline, Result not_ready, Ready ready,
                    const WaitFor& why) {
  Scheduler& s = scheduler();
  bool main = std::this_thread::get_id() == s.main_thread;
  Waiter w;
  w.worker = is_worker_thread();
  w.main = main;
  if (w.worker) w.turn = worker_turn();
  w.why = why;
  w.deadline = main ? UINT64_MAX : deadline;
  s.waiters.insert(&w);
  Result r = not_ready;
  for (;;) {
    if (w.candidate) {
      if (!w.granted) {
        s.changed.wait(held);
        continue;
      }
      // Its turn: it takes what it waits for now. A wait that ended on its
      // deadline looks once more, as the workers before it may have set it.
      r = ready(true);
      if (!(r == not_ready) || s.now >= deadline) break;
      w.candidate = w.granted = false;  // a worker before it took it: wait on
    } else if (!w.worker) {
      // A thread that is not a worker has no turn: it takes at once.
      r = ready(true);
      if (!(r == not_ready) || s.now >= deadline) break;
    } else if (!(ready(false) == not_ready) || s.now >= deadline) {
      // A worker whose wait can end waits for its turn.
      w.candidate = true;
      s.settled.notify_all();
      continue;
    }
    if (main && deadline != UINT64_MAX) {
      // The main thread moves time itself, towards its own deadline.
      s.waiters.erase(&w);
      held.unlock();
      advance_step(deadline);
      held.lock();
      s.waiters.insert(&w);
      continue;
    }
    if (!w.worker) {
      // Any other thread serves the current instant while it waits.
      if (!grant_next_locked(s)) serve_idle_locked(s, held, w);
      continue;
    }
    w.checked = s.generation;
    s.settled.notify_all();
    s.changed.wait(held);
  }
  s.waiters.erase(&w);
  return r;
}

}  // namespace tzwin
