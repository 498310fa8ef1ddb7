// Registration of the Jitter class and of the Max class that wraps it.
#pragma once

#include "tz_jitter.h"

// Registers the Jitter class; 0 on success, else a Jitter error code.
t_jit_err jit_tz_orvane_init();

// Registers the Max class "tz.orvane"; creates the face runtime's lock just
// before the class is registered.
void max_jit_tz_orvane_register_class();
