// Checks on UTF-8 text as the strict UTF-8/UTF-16 converters see it: no
// overlong forms, no encoded surrogates, nothing above U+10FFFF, no
// sequence cut short.
#pragma once

#include <cstddef>
#include <string>

// Length of the longest leading part of `text` made of whole valid
// sequences; a converter stops there.
size_t valid_utf8_prefix(const std::string& text);

bool is_valid_utf8(const std::string& text);
