/*
 * Converts script words into numbers: a 32-bit code from a decimal Int or a "0x"/"0X" hex Symbol,
 * an HRESULT that reuses that code's bits, and a positive count; each returns false and leaves its
 * output unset when the word is rejected.
 */
#include "word_values.h"

#include <cstdlib>

namespace tzhost {

bool parse_code32(const Word& w, uint32_t& code) {
  if (w.kind == Word::Int) {
    // Negative decimals down to INT32_MIN wrap to their unsigned bits, so -2147467259 becomes
    // 0x80004005.
    if (w.i < INT32_MIN || w.i > int64_t(UINT32_MAX)) return false;
    code = static_cast<uint32_t>(w.i);
    return true;
  }
  if (w.kind != Word::Symbol || w.text.size() < 3 || w.text[0] != '0' || (w.text[1] != 'x' && w.text[1] != 'X'))
    return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(w.text.c_str() + 2, &end, 16);
  // strtoull would accept a sign after "0x", so signs are refused here, and a non-null *end means
  // trailing non-hex text.
  if (*end != '\0' || v > UINT32_MAX || w.text[2] == '-' || w.text[2] == '+') return false;
  code = static_cast<uint32_t>(v);
  return true;
}

bool parse_hresult(const Word& w, int32_t& hr) {
  uint32_t code = 0;
  if (!parse_code32(w, code)) return false;
  hr = static_cast<int32_t>(code);
  return true;
}

bool parse_count(const Word& w, int& count) {
  if (w.kind != Word::Int || w.i < 1 || w.i > INT32_MAX) return false;
  count = static_cast<int>(w.i);
  return true;
}

}  // namespace tzhost
