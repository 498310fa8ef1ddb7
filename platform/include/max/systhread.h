// Host threads.
#pragma once

#include "max/core.h"

typedef void* t_systhread;

extern "C" {

// Starts `entryproc(arg)` on a new thread. `stacksize` and `priority` are
// taken as hints; `flags` is unused. Returns 0 and the thread in *thread.
long systhread_create(method entryproc, void* arg, long stacksize, long priority, long flags, t_systhread* thread);
// Waits for the thread to end; *retval (if given) gets its exit code. The
// thread's record is released.
long systhread_join(t_systhread thread, unsigned int* retval);
// Ends the calling host thread with `status` (call it last in the entry).
void systhread_exit(long status);
// Sleeps the calling thread for `milliseconds`.
void systhread_sleep(long milliseconds);
t_systhread systhread_self(void);

}  // extern "C"
