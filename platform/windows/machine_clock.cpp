// Machine time: the clock, its advance in steps, worker idleness and
// timers (the rule is in tzsim/clock.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "race_annotations.h"
#include "scheduler.h"
#include "tzsim/clock.h"

namespace tzwin {

namespace {

thread_local int t_worker_depth = 0;
thread_local Turn t_turn;
thread_local bool t_advancing = false;  // in advance_step: a timer's wait must not move time again

// A worker is settled while it waits and either cannot go on at the current
// time (it looked since the last change) or waits for its turn; the one
// whose turn it is is not settled until it waits again.
bool settled(const Scheduler& s, const Waiter& w) {
  return w.worker && !w.granted && (w.candidate || w.checked == s.generation);
}

size_t idle_locked(const Scheduler& s) {
  size_t idle = 0;
  for (const Waiter* w : s.waiters)
    if (settled(s, *w)) ++idle;
  return idle;
}

bool all_idle_locked(const Scheduler& s) { return idle_locked(s) >= s.workers; }

bool turn_waiting_locked(const Scheduler& s) {
  for (const Waiter* w : s.waiters)
    if (w->worker && w->candidate && !w->granted) return true;
  return false;
}

// Serves the current instant with the lock held: waits until every worker is
// settled, then lets the first waiting for its turn go on, and again until
// none waits for its turn. False when `real_ms` of real time passed first.
bool serve_locked(std::unique_lock<std::mutex>& held, unsigned real_ms) {
  Scheduler& s = scheduler();
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
  for (;;) {
    while (!all_idle_locked(s)) {
      if (s.settled.wait_until(held, until) == std::cv_status::timeout && !all_idle_locked(s)) return false;
    }
    if (!grant_next_locked(s)) return true;
  }
}

// The next point of machine time after now and not later than `target`: a
// waiter's deadline or a timer's due time (`target` when none comes first).
uint64_t next_point_locked(const Scheduler& s, uint64_t target) {
  uint64_t next = target;
  for (const Waiter* w : s.waiters)
    if (w->deadline > s.now && w->deadline < next) next = w->deadline;
  for (const auto& kv : s.timers)
    if (kv.second.due > s.now && kv.second.due < next) next = kv.second.due;
  return next;
}

std::string waiter_name(const Waiter& w) {
  if (w.main) return "the main thread";
  if (!w.worker) return "a thread that is not a worker";
  return std::string(w.turn.group == 1 ? "scheduler worker " : "worker ") + std::to_string(w.turn.ticket);
}

// The main thread first, then other threads that are not workers, then the
// workers by turn: the report reads the same every run.
bool report_order(const Waiter* a, const Waiter* b) {
  if (a->main != b->main) return a->main;
  if (a->worker != b->worker) return !a->worker;
  return a->turn < b->turn;
}

// Says once, for the wait of `self`, that the bound passed and what every
// waiting thread waits for.
void report_waits_locked(const Scheduler& s, Waiter& self, const char* why) {
  if (self.reported) return;
  self.reported = true;
  std::vector<const Waiter*> list(s.waiters.begin(), s.waiters.end());
  std::sort(list.begin(), list.end(), report_order);
  std::string line;
  for (const Waiter* w : list) {
    line += (line.empty() ? "" : "; ") + waiter_name(*w) + " waits " + w->why.what;
    if (w->why.worker) line += " " + std::to_string(w->why.worker);
    if (w->deadline != UINT64_MAX && w->deadline > s.now) line += " until " + std::to_string(w->deadline);
  }
  std::fprintf(stderr, "machine clock: %s after %u ms of real time, at machine time %llu: %s\n", why,
               s.idle_bound_ms, static_cast<unsigned long long>(s.now), line.c_str());
}

struct DueTimer {
  uint64_t due;
  uint64_t id;
  std::shared_ptr<std::function<void(uint64_t)>> callback;
  bool operator<(const DueTimer& o) const { return due != o.due ? due < o.due : id < o.id; }
};

}  // namespace

// Never destroyed: threads may still wait while the process exits.
Scheduler& scheduler() {
  static Scheduler* s = new Scheduler;
  return *s;
}

bool is_worker_thread() { return t_worker_depth > 0; }

Turn worker_turn() { return t_turn; }

void bump_locked(Scheduler& s) {
  ++s.generation;
  s.changed.notify_all();
  s.settled.notify_all();
}

bool grant_next_locked(Scheduler& s) {
  if (!all_idle_locked(s)) return false;
  Waiter* first = nullptr;
  for (Waiter* w : s.waiters)
    if (w->worker && w->candidate && !w->granted && (!first || w->turn < first->turn)) first = w;
  if (!first) return false;
  first->granted = true;
  s.changed.notify_all();
  return true;
}

void serve_idle_locked(Scheduler& s, std::unique_lock<std::mutex>& held, Waiter& self) {
  const auto bound = std::chrono::milliseconds(s.idle_bound_ms);
  if (self.main && self.why.moves_time && *self.why.moves_time && !t_advancing && all_idle_locked(s)) {
    // Nothing but machine time can end the wait now: a sleeper holds the
    // lock, or the worker joined sleeps before it looks again. Time moves on
    // as it would in real time while the main thread is blocked.
    const uint64_t next = next_point_locked(s, UINT64_MAX);
    if (next != UINT64_MAX) {
      const auto real_now = std::chrono::steady_clock::now();
      if (!self.moving) {
        self.moving = true;
        self.moving_since = real_now;
      } else if (real_now - self.moving_since > bound) {
        report_waits_locked(s, self, "a wait that moves time has not ended");
      }
      s.waiters.erase(&self);
      held.unlock();
      advance_step(next);
      held.lock();
      s.waiters.insert(&self);
      return;
    }
  }
  // Every worker waits and none can go on: only a thread the clock does not
  // know of could end this wait, or a change of which no one told the clock.
  const bool stuck = all_idle_locked(s) && !turn_waiting_locked(s);
  const uint64_t generation = s.generation;
  if (s.settled.wait_for(held, bound) == std::cv_status::no_timeout) return;
  if (all_idle_locked(s)) {
    if (stuck && generation == s.generation && !turn_waiting_locked(s))
      report_waits_locked(s, self, "nothing ends a wait");
    return;
  }
  ++s.stalled;
  if (self.reported) return;
  self.reported = true;
  std::fprintf(stderr, "machine clock: %zu of %zu workers still busy after %u ms of real time, at machine time %llu\n",
               s.workers - std::min(s.workers, idle_locked(s)), s.workers, s.idle_bound_ms,
               static_cast<unsigned long long>(s.now));
}

void advance_step(uint64_t target) {
  // Reached from a wait too, with the lock let go: the timers are seen.
  race::Visible shown;
  Scheduler& s = scheduler();
  std::vector<DueTimer> due;
  struct Advancing {
    bool was = t_advancing;
    Advancing() { t_advancing = true; }
    ~Advancing() { t_advancing = was; }
  } advancing;
  {
    tzwin::SchedulerLock held;
    if (!serve_locked(held, s.idle_bound_ms)) ++s.stalled;
    if (s.now >= target) return;
    s.now = next_point_locked(s, target);
    for (auto it = s.timers.begin(); it != s.timers.end();) {
      Timer& t = it->second;
      if (t.due > s.now) {
        ++it;
        continue;
      }
      due.push_back(DueTimer{t.due, it->first, t.callback});
      if (t.period == 0) {
        it = s.timers.erase(it);
      } else {
        while (t.due <= s.now) t.due += t.period;
        ++it;
      }
    }
  }
  // The timers of the instant run first, in order of due time and then of
  // registration, while the workers wait for their turns. They are the
  // runtime's own thread's work, whichever thread moves the clock.
  std::sort(due.begin(), due.end());
  {
    race::RuntimeWork runtime;
    for (auto& d : due) (*d.callback)(d.due);
  }
  tzwin::SchedulerLock held;
  bump_locked(s);
  if (!serve_locked(held, s.idle_bound_ms)) ++s.stalled;
}

}  // namespace tzwin

namespace tzsim {
namespace clock {

using tzwin::scheduler;

uint64_t now_ms() {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  return s.now;
}

bool advance(uint64_t milliseconds) {
  auto& s = scheduler();
  uint64_t target, stalled_before;
  {
    tzwin::SchedulerLock g;
    target = s.now + milliseconds;
    stalled_before = s.stalled;
  }
  // Each step serves the instant it reaches; a first step serves the
  // current one (all that advance(0) does).
  for (;;) {
    tzwin::advance_step(target);
    tzwin::SchedulerLock g;
    if (s.now >= target) return s.stalled == stalled_before;
  }
}

bool wait_idle(unsigned real_ms) {
  tzwin::SchedulerLock held;
  return tzwin::serve_locked(held, real_ms);
}

void set_idle_bound_ms(unsigned real_ms) {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  s.idle_bound_ms = real_ms;
}

uint64_t stalled_steps() {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  return s.stalled;
}

void set_main_thread_here() {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  s.main_thread = std::this_thread::get_id();
}

bool on_main_thread() {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  return s.main_thread == std::this_thread::get_id();
}

namespace {

// The worker a join waits for is always one the clock knows.
constexpr bool kJoinMovesTime = true;

// A new worker waits for its turn before it runs, as a woken one does.
void take_first_turn(std::unique_lock<std::mutex>& held) {
  tzwin::machine_wait(held, 0, false, [](bool) { return true; }, tzwin::WaitFor{"for its first turn"});
}

}  // namespace

WorkerScope::WorkerScope() {
  auto& s = scheduler();
  tzwin::SchedulerLock held;
  if (tzwin::t_worker_depth++ > 0) return;
  ++s.workers;
  tzwin::t_turn = tzwin::Turn{0, ++s.next_ticket};
  take_first_turn(held);
}

WorkerScope::WorkerScope(AdoptTag, uint64_t ticket, Group group) {
  auto& s = scheduler();
  tzwin::SchedulerLock held;
  // The creator already counted this thread; a nested scope counts nothing.
  if (tzwin::t_worker_depth++ > 0) {
    --s.workers;
    return;
  }
  tzwin::t_turn = tzwin::Turn{group == Group::Scheduler ? 1 : 0, ticket ? ticket : ++s.next_ticket};
  take_first_turn(held);
}

uint64_t expect_worker() {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  ++s.workers;
  return ++s.next_ticket;
}

void unexpect_worker() {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  if (s.workers > 0) --s.workers;
  s.settled.notify_all();
}

WorkerScope::~WorkerScope() {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  if (--tzwin::t_worker_depth > 0) return;
  --s.workers;
  s.ended.insert(tzwin::t_turn.ticket);
  tzwin::t_turn = tzwin::Turn{};
  tzwin::bump_locked(s);
}

void wait_worker_ended(uint64_t ticket) {
  auto& s = scheduler();
  tzwin::SchedulerLock held;
  tzwin::machine_wait(held, kNever, false, [&](bool) { return s.ended.count(ticket) > 0; },
                      tzwin::WaitFor{"for the end of worker", ticket, &kJoinMovesTime});
  s.ended.erase(ticket);
}

size_t registered_workers() {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  return s.workers;
}

size_t idle_workers() {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  return tzwin::idle_locked(s);
}

bool wait_until(const std::function<bool()>& ready, uint64_t deadline_ms) {
  tzwin::SchedulerLock held;
  return tzwin::machine_wait(held, deadline_ms, false, [&](bool) { return ready(); },
                             tzwin::WaitFor{"for a condition"});
}

void notify() {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  tzwin::bump_locked(s);
}

void sleep_ms(uint64_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  auto& s = scheduler();
  tzwin::SchedulerLock held;
  uint64_t deadline = milliseconds == kNever || s.now > kNever - milliseconds ? kNever : s.now + milliseconds;
  tzwin::machine_wait(held, deadline, false, [](bool) { return false; }, tzwin::WaitFor{"in Sleep"});
}

uint64_t add_timer(uint64_t first_due_ms, uint64_t period_ms, std::function<void(uint64_t)> callback) {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  uint64_t id = ++s.next_timer;
  tzwin::Timer t;
  t.due = first_due_ms;
  t.period = period_ms;
  t.callback = std::make_shared<std::function<void(uint64_t)>>(std::move(callback));
  s.timers[id] = std::move(t);
  return id;
}

void remove_timer(uint64_t id) {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  s.timers.erase(id);
}

bool Lock::free_for(std::thread::id thread) const {
  return owner_ == std::thread::id() || (recursive_ && owner_ == thread);
}

void Lock::lock() {
  tzwin::SchedulerLock held;
  const std::thread::id me = std::this_thread::get_id();
  auto take = [&](bool taking) {
    if (!free_for(me)) return false;
    if (taking) {
      owner_ = me;
      owner_worker_ = tzwin::is_worker_thread();
      ++depth_;
    }
    return true;
  };
  if (take(true)) return;
  ++waiting_;
  tzwin::machine_wait(held, kNever, false, take, tzwin::WaitFor{"for a lock", 0, &owner_worker_});
  --waiting_;
}

bool Lock::try_lock() {
  tzwin::SchedulerLock held;
  const std::thread::id me = std::this_thread::get_id();
  if (!free_for(me)) return false;
  owner_ = me;
  owner_worker_ = tzwin::is_worker_thread();
  ++depth_;
  return true;
}

void Lock::unlock() {
  auto& s = scheduler();
  tzwin::SchedulerLock held;
  if (owner_ != std::this_thread::get_id() || depth_ == 0 || --depth_ > 0) return;
  owner_ = std::thread::id();
  if (waiting_ > 0) tzwin::bump_locked(s);
}

void reset() {
  auto& s = scheduler();
  tzwin::SchedulerLock g;
  s.now = 0;
  s.timers.clear();
  s.stalled = 0;
  tzwin::bump_locked(s);
}

}  // namespace clock
}  // namespace tzsim
