/*
 * Measures how much of a byte string is well-formed UTF-8. sequence_length decodes one sequence
 * and rejects overlong, surrogate or out-of-range code points. valid_utf8_prefix walks from
 * sequence to sequence until the first one that fails, and is_valid_utf8 asks whether that walk
 * reached the end.
 */
#include "motd/utf8_text.h"

#include <cstdint>

namespace {

// Length of the valid sequence at text[i], or 0.
size_t sequence_length(const std::string& text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t n;
  uint32_t cp;
  uint32_t min;
  if ((lead & 0xE0) == 0xC0) {
    n = 2, cp = lead & 0x1Fu, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, cp = lead & 0x0Fu, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, cp = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  // Written as a subtraction so that a sequence cut short at the end returns 0 without reading
  // past the string.
  if (text.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // For example, C0 80 decodes to 0, which is below the two-byte minimum of 0x80, so this overlong
  // form is refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

size_t valid_utf8_prefix(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t n = sequence_length(text, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

bool is_valid_utf8(const std::string& text) { return valid_utf8_prefix(text) == text.size(); }
