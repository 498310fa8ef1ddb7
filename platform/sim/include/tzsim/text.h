// UTF-16 to UTF-8 as the simulated machine converts Windows wide text, for
// the other stand-ins that need the same conversion.
#pragma once

#include <string>

namespace tzsim {

// A lone surrogate, which has no UTF-8 form, becomes U+FFFD.
std::string utf16_to_utf8(const std::u16string& text);

}  // namespace tzsim
