// A host mutex held for the length of a scope.
#pragma once

#include "tz_max.h"

class HostMutexLock {
 public:
  explicit HostMutexLock(t_systhread_mutex mutex) : mutex_(mutex) { systhread_mutex_lock(mutex_); }
  ~HostMutexLock() { systhread_mutex_unlock(mutex_); }
  HostMutexLock(const HostMutexLock&) = delete;
  HostMutexLock& operator=(const HostMutexLock&) = delete;

 private:
  t_systhread_mutex mutex_;
};
