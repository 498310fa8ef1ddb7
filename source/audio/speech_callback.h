// Turns one speech event into a speech message for the box: a recognised
// phrase of the grammar, or an interference warning. Runs on the speech
// worker; the message goes out on the host's main thread.
#pragma once

#include "speech/sapi.h"

void max_jit_tz_orvane_speech_callback(void* context, const SPEVENT* event);
