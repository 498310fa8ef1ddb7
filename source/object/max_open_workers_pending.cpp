// The face worker comes with its own object; until then an open that asks
// for it stops at its step, and no object ever holds one to give back.
#include "object/max_jit_tz_orvane.h"
#include "object/max_open_steps.h"

HRESULT max_jit_tz_orvane_open_faces(t_max_jit_tz_orvane* x) { return E_NOTIMPL; }

void max_jit_tz_orvane_release_facetracker(t_max_jit_tz_orvane* x) { x->facetracker = nullptr; }

void max_jit_tz_orvane_free_face_vertices(t_max_jit_tz_orvane* x) {}

int32_t max_jit_tz_orvane_copy_sound(t_max_jit_tz_orvane* x) { return 0; }
