// HRESULTs are printed as eight hex digits whatever the width of long.
#pragma once

#include <cstdint>

#include "tz_windows.h"

inline uint32_t hresult_bits(HRESULT hr) { return static_cast<uint32_t>(hr); }
#define TZ_HR_FMT "0x%08x"
