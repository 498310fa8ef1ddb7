// The audio and speech workers come with their own objects; until then an
// open that asks for them stops at their step, and no object ever holds one
// of them to give back.
#include "object/max_jit_tz_orvane.h"
#include "object/max_open_steps.h"

HRESULT max_jit_tz_orvane_open_audio(t_max_jit_tz_orvane* x) { return E_NOTIMPL; }

void max_jit_tz_orvane_release_audio(t_max_jit_tz_orvane* x) { x->audio = nullptr; }

int32_t max_jit_tz_orvane_copy_sound(t_max_jit_tz_orvane* x) { return 0; }
