// What ThreadSanitizer sees of the simulated runtimes (the Windows stand-in's
// race_annotations.h says why): in the thread-sanitizer build their own
// locks, and what is done under them, are hidden, so that a lock the real
// runtime never shares with the caller orders no two threads; elsewhere this
// is a plain mutex. No product code runs and no caller's buffer is read or
// written while one is held: such a copy is made after it is let go, where
// the sanitizer sees it (that build aborts when product code runs hidden).
#pragma once

#include <mutex>

namespace tzsim {
namespace race {

// Hides the thread's memory accesses and synchronisation until the matching
// end; nests. Nothing outside the thread-sanitizer build.
void hide_begin();
void hide_end();

// What a simulated runtime does on a thread of its own (a recognition, a
// change of availability), whichever thread asks for it: run on the
// runtime's own fiber, hidden but for the events it sets, which so carry
// none of the caller's history. Nothing outside the thread-sanitizer build.
void runtime_begin();
void runtime_end();

struct RuntimeWork {
  RuntimeWork() { runtime_begin(); }
  ~RuntimeWork() { runtime_end(); }
  RuntimeWork(const RuntimeWork&) = delete;
  RuntimeWork& operator=(const RuntimeWork&) = delete;
};

// A lock of a simulated runtime: hidden from the sanitizer while held.
class RuntimeMutex {
 public:
  void lock() {
    hide_begin();
    held_.lock();
  }
  bool try_lock() {
    hide_begin();
    if (held_.try_lock()) return true;
    hide_end();
    return false;
  }
  void unlock() {
    held_.unlock();
    hide_end();
  }

 private:
  std::mutex held_;
};

// Hides what the thread does while it lives (a notify of a runtime's own
// condition variable).
struct Hidden {
  Hidden() { hide_begin(); }
  ~Hidden() { hide_end(); }
  Hidden(const Hidden&) = delete;
  Hidden& operator=(const Hidden&) = delete;
};

// Shows what the thread does while it lives, under a runtime's lock too: a
// call into the caller's object (its AddRef) that must be made with the lock
// held runs where the sanitizer sees it.
int show_begin();
void show_end(int saved);

class Shown {
 public:
  Shown() : saved_(show_begin()) {}
  ~Shown() { show_end(saved_); }
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;

 private:
  int saved_;
};

}  // namespace race
}  // namespace tzsim
