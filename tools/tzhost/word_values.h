// Values read from a script's words, shared by the fault and setting
// commands.
#pragma once

#include <cstdint>

#include "commands.h"

namespace tzhost {

// A 32-bit code as hex ("0x80004005") or decimal, signed or unsigned.
bool parse_code32(const Word& w, uint32_t& code);
// The same as an HRESULT.
bool parse_hresult(const Word& w, int32_t& hr);
// A positive call count.
bool parse_count(const Word& w, int& count);

}  // namespace tzhost
