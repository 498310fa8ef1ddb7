// Float-to-integer conversions of runtime values without undefined
// behaviour: the processor's own conversion, which turns NaN and values out
// of range into the "integer indefinite" value INT32_MIN, so a following
// bounds test rejects them.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// Nearest integer, ties to even (the processor's default rounding).
inline int32_t round_to_int32(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

// Toward zero.
inline int32_t truncate_to_int32(float v) { return _mm_cvttss_si32(_mm_set_ss(v)); }
inline int32_t truncate_to_int32(double v) { return _mm_cvttsd_si32(_mm_set_sd(v)); }
inline int32_t round_to_int32(double v) { return _mm_cvtsd_si32(_mm_set_sd(v)); }
