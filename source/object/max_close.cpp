// `close`: stops an open object, Jitter side first, and always answers.
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"

void max_jit_tz_orvane_close(t_max_jit_tz_orvane* x) {
  if (x->openstate != 0) {
    jit_tz_orvane_close(x->jitob);
    max_jit_tz_orvane_release(x);
  }
  t_atom closed;
  atom_setlong(&closed, 1);
  max_jit_obex_dumpout(x, _sym_close, 1, &closed);
}
