// What ThreadSanitizer sees of the Windows stand-in's own bookkeeping.
//
// Machine time hands every turn over through the scheduler's one lock
// (scheduler.h), and every wait, event, Sleep and GetTickCount takes it. Seen
// as an ordering, that lock would order any two threads that ever touch the
// clock, whatever locks of their own they take, and hide every race between
// them. So in the thread-sanitizer build (TZ_RACE_ANNOTATIONS) every hold of
// the lock is hidden from the sanitizer, what is done under it included, and
// only the orderings the real platform gives are shown, as explicit release
// and acquire: SetEvent to the wait it ends, and the host's main thread to
// its scheduler threads and back, which the host never runs at the same time
// (their turns are handed over under this lock). Thread start and join, and
// the host's mutexes and queue, are real locks and threads the sanitizer sees
// by itself. The simulated runtimes' work for threads of their own (the
// clock's timers: frame and audio arrival) runs on a fiber of their own, so
// that it carries nobody's history into the events it sets, and their own
// locks are hidden too (tzsim/race.h). Product code never runs hidden: the
// build's probe (__cyg_profile_func_enter below) aborts if it does.
// Elsewhere all of this is nothing.
#pragma once

#include <mutex>

#include "scheduler.h"

namespace tzwin {
namespace race {

#ifdef TZ_RACE_ANNOTATIONS
void hide_begin();
void hide_end();
// Shows one ordering from a hidden region too.
void release(const void* addr);
void acquire(const void* addr);
// At a hold of the scheduler's lock (held): the host's main thread and
// scheduler threads hand their work over to each other.
void host_handover_release();
void host_handover_acquire();
int show_begin();
void show_end(int saved);
// What a simulated runtime does on a thread of its own (the clock's
// timers): run on the runtime's own sanitizer fiber, switched to and from
// with no ordering, and hidden there but for the orderings shown. The
// events it sets so carry none of the calling thread's history.
void runtime_begin();
void runtime_end();
#else
inline void hide_begin() {}
inline void hide_end() {}
inline void release(const void*) {}
inline void acquire(const void*) {}
inline void host_handover_release() {}
inline void host_handover_acquire() {}
inline int show_begin() { return 0; }
inline void show_end(int) {}
inline void runtime_begin() {}
inline void runtime_end() {}
#endif

// Hides what the thread does while it lives.
struct Hidden {
  Hidden() { hide_begin(); }
  ~Hidden() { hide_end(); }
  Hidden(const Hidden&) = delete;
  Hidden& operator=(const Hidden&) = delete;
};

// Runs the scope's work as the simulated runtime's own thread would.
struct RuntimeWork {
  RuntimeWork() { runtime_begin(); }
  ~RuntimeWork() { runtime_end(); }
  RuntimeWork(const RuntimeWork&) = delete;
  RuntimeWork& operator=(const RuntimeWork&) = delete;
};

// Shows what the thread does while it lives, in a hidden region too: code
// that lets the scheduler's lock go in the middle of a hold and runs others'
// code (advance_step and its timers) starts with one.
class Visible {
 public:
  Visible() : saved_(show_begin()) {}
  ~Visible() { show_end(saved_); }
  Visible(const Visible&) = delete;
  Visible& operator=(const Visible&) = delete;

 private:
  int saved_;
};

}  // namespace race

// The scheduler's lock, held and hidden for the scope's life; passes as the
// held lock to the waits.
class SchedulerLock {
 public:
  SchedulerLock() : held_(scheduler().lock) { race::host_handover_release(); }
  ~SchedulerLock() {
    if (held_.owns_lock()) race::host_handover_acquire();
  }
  SchedulerLock(const SchedulerLock&) = delete;
  SchedulerLock& operator=(const SchedulerLock&) = delete;
  operator std::unique_lock<std::mutex>&() { return held_; }
  void unlock() {
    race::host_handover_acquire();
    held_.unlock();
  }

 private:
  race::Hidden hidden_;  // made before the lock is taken, ended after it is let go
  std::unique_lock<std::mutex> held_;
};

}  // namespace tzwin
