// The lock, condition variables and machine clock that every wait of the
// Windows stand-in shares (see tzsim/clock.h for the rule they follow).
#pragma once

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

struct Waiter {
  bool worker = false;
  Turn turn;
  uint64_t deadline = 0;   // machine ms; kNever for none
  uint64_t checked = 0;    // the generation at which it last found itself not ready
  bool candidate = false;  // its wait can end; it waits for its turn
  bool granted = false;    // its turn came: it leaves the wait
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

// Waits for a worker to settle, at most the real-time bound; when the bound
// passes with a worker still busy, counts a stall and, the first time in a
// wait (`reported`), says so on standard error: a wait with no machine
// deadline would otherwise hang without a word.
void wait_settled_locked(Scheduler& s, std::unique_lock<std::mutex>& held, bool& reported);

// Waits, with the scheduler's lock held, until `ready()` gives a result other
// than `not_ready` or machine time reaches `deadline`; then returns
// `not_ready`. On the main thread a finite deadline advances machine time.
template <class Result, class Ready>
Result machine_wait(std::unique_lock<std::mutex>& held, uint64_t deadline, Result not_ready, Ready ready);

// One step of advance(): waits for idle workers, moves the clock to the next
// point (a waiter's deadline or a timer) not later than `target`, runs the
// timers due and wakes the waiters. Called without the lock.
void advance_step(uint64_t target);

bool is_worker_thread();
Turn worker_turn();

template <class Result, class Ready>
Result machine_wait(std::unique_lock<std::mutex>& held, uint64_t deadline, Result not_ready, Ready ready) {
  Scheduler& s = scheduler();
  bool main = std::this_thread::get_id() == s.main_thread;
  Waiter w;
  w.worker = is_worker_thread();
  if (w.worker) w.turn = worker_turn();
  w.deadline = main ? UINT64_MAX : deadline;
  s.waiters.insert(&w);
  Result r = not_ready;
  bool reported = false;
  for (;;) {
    if (w.candidate) {
      if (!w.granted) {
        s.changed.wait(held);
        continue;
      }
      // Its turn. A wait that ended on its deadline looks once more at what
      // it waits for, which the workers before it may have set meanwhile.
      if (r == not_ready) r = ready();
      if (!(r == not_ready) || s.now >= deadline) break;
      w.candidate = w.granted = false;  // another waiter took it: wait on
    } else {
      r = ready();
      if (!(r == not_ready) || s.now >= deadline) {
        if (!w.worker) break;
        // A worker whose wait can end waits for its turn.
        w.candidate = true;
        s.settled.notify_all();
        continue;
      }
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
      if (!grant_next_locked(s)) wait_settled_locked(s, held, reported);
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
