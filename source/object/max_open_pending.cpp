// Until the sensor side can open, every object stays closed: open and read
// answer nothing, close answers as a closed object does, and releasing gives
// back only what an open object could hold so far.
#include "frames/kinect2_collection.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"

void max_jit_tz_orvane_open(t_max_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {}

void max_jit_tz_orvane_close(t_max_jit_tz_orvane* x) {
  if (x->openstate != 0) {
    jit_tz_orvane_close(x->jitob);
    max_jit_tz_orvane_release(x);
  }
  t_atom closed;
  atom_setlong(&closed, 1);
  max_jit_obex_dumpout(x, _sym_close, 1, &closed);
}

void max_jit_tz_orvane_release(t_max_jit_tz_orvane* x) {
  if (x->framereader) {
    x->framereader->Release();
    x->framereader = nullptr;
  }
  if (x->sensor) {
    if (x->isavailablechanged) x->sensor->UnsubscribeIsAvailableChanged(x->isavailablechanged);
    if (x->collection) x->collection->ReleaseSensor(x->sensor);
    x->sensor = nullptr;
  }
  x->isavailablechanged = 0;
  x->openstate = 0;
}

// The Jitter side never opens yet: nothing to release.
void jit_tz_orvane_close(t_jit_tz_orvane* x) {}

void max_jit_tz_orvane_bang(t_max_jit_tz_orvane* x) {}

void max_jit_tz_orvane_outputmatrix(t_max_jit_tz_orvane* x) {}
