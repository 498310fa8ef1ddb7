/*
 * Creates and frees the box's recursive mutex, and wraps it in two scope guards: BoxLock waits for
 * it, and BoxTryLock takes it only when it is free. Each guard stores the mutex only once it holds
 * it, so its destructor unlocks only what it locked.
 */
#include "object/box_lock.h"

#include "object/max_jit_tz_orvane.h"

bool box_lock_create(t_max_jit_tz_orvane* x) {
  return x && systhread_mutex_new(&x->boxlock, SYSTHREAD_MUTEX_RECURSIVE) == MAX_ERR_NONE && x->boxlock;
}

void box_lock_destroy(t_max_jit_tz_orvane* x) {
  if (!x || !x->boxlock) return;
  systhread_mutex_free(x->boxlock);
  x->boxlock = nullptr;
}

BoxLock::BoxLock(t_max_jit_tz_orvane* x) {
  if (!x || !x->boxlock) return;
  systhread_mutex_lock(x->boxlock);
  mutex_ = x->boxlock;
}

BoxLock::~BoxLock() {
  if (mutex_) systhread_mutex_unlock(mutex_);
}

BoxTryLock::BoxTryLock(t_max_jit_tz_orvane* x) {
  if (!x || !x->boxlock) return;
  if (systhread_mutex_trylock(x->boxlock) == MAX_ERR_NONE) mutex_ = x->boxlock;
}

BoxTryLock::~BoxTryLock() {
  if (mutex_) systhread_mutex_unlock(mutex_);
}
