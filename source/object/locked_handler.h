// Registers a handler so that it runs under its box's lock: every
// main-thread handler (open, read, close, outputmatrix, the coordinate
// messages, the notification of the animation node, every attribute setter
// of both classes) goes through `Locked<handler>::call`. The lock is
// recursive, so a handler may call another that takes it too (a setter that
// closes the box).
#pragma once

#include "object/box_lock.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"

inline t_max_jit_tz_orvane* box_of(t_max_jit_tz_orvane* x) { return x; }
inline t_max_jit_tz_orvane* box_of(t_jit_tz_orvane* x) { return x ? x->maxwrapper : nullptr; }

template <auto Handler>
struct Locked;

template <typename Object, typename Result, typename... Args, Result (*Handler)(Object*, Args...)>
struct Locked<Handler> {
  static Result call(Object* x, Args... args) {
    BoxLock lock(box_of(x));
    return Handler(x, args...);
  }
};
