// The host's class set-up takes every function as a plain `method`.
#pragma once

#include "tz_max.h"

template <typename F>
method as_method(F f) {
  return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}
