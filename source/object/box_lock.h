// The one lock of a box. The host runs `bang` on its scheduler thread and
// every other handler on its main thread; this lock keeps them apart.
// Main-thread handlers (open, read, close, outputmatrix, the coordinate
// messages, every attribute setter) wait for it; `bang` only tries it and
// does nothing when it is busy. It is recursive, so a handler that runs
// another under it (a setter that closes the box) does not deadlock.
// Worker threads never take it.
#pragma once

#include "tz_max.h"

struct t_max_jit_tz_orvane;

// Made by creation before anything else can run, freed last by free.
bool box_lock_create(t_max_jit_tz_orvane* x);
void box_lock_destroy(t_max_jit_tz_orvane* x);

class BoxLock {
 public:
  // A null box, or one without a lock, is not locked.
  explicit BoxLock(t_max_jit_tz_orvane* x);
  ~BoxLock();
  BoxLock(const BoxLock&) = delete;
  BoxLock& operator=(const BoxLock&) = delete;

 private:
  t_systhread_mutex mutex_ = nullptr;
};

class BoxTryLock {
 public:
  explicit BoxTryLock(t_max_jit_tz_orvane* x);
  ~BoxTryLock();
  bool owns() const { return mutex_ != nullptr; }
  BoxTryLock(const BoxTryLock&) = delete;
  BoxTryLock& operator=(const BoxTryLock&) = delete;

 private:
  t_systhread_mutex mutex_ = nullptr;
};
