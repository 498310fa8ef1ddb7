/*
 * Converts text between UTF-8 and UTF-16 in both directions and rejects malformed input instead of
 * substituting characters. speech_to_utf16 reads each lead byte as payload bits plus a count of
 * continuation bytes, rejects overlong, surrogate and out-of-range results, and splits code points
 * above 0xFFFF into surrogate pairs. speech_to_utf8 joins surrogate pairs first, then encodes each
 * code point in one to four bytes. The two functions share no state.
 */
#include "audio/speech_text.h"

bool speech_to_utf16(const char* text, size_t max_units, std::u16string& out) {
  out.clear();
  if (!text) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    uint32_t c = *s;
    int more = 0;
    // Two-byte leads start at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms, so every
    // byte from 0x80 to 0xC1 is rejected as a lead.
    if (c >= 0xF0 && c < 0xF5) c &= 0x07, more = 3;
    else if (c >= 0xE0) c &= 0x0F, more = 2;
    else if (c >= 0xC2) c &= 0x1F, more = 1;
    else if (c >= 0x80) return false;
    ++s;
    for (int i = 0; i < more; ++i, ++s) {
      // A continuation byte must match 10xxxxxx, and the terminating 0 fails this test, so a
      // truncated sequence stops before the loop reads past the string.
      if ((*s & 0xC0) != 0x80) return false;
      c = (c << 6) | (*s & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, surrogates encoded in UTF-8 and values above
    // 0x10FFFF; two-byte results need no check because a 0xC2 lead already gives at least 0x80.
    if ((more == 2 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)))
      return false;
    if (c >= 0x10000) {
      // Example: U+1F600 becomes 0xF600 here, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
      // 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    // The limit counts UTF-16 units, so a surrogate pair uses two of them.
    if (out.size() > max_units) return false;
  }
  return true;
}

bool speech_to_utf8(LPCWSTR text, char* out, size_t size) {
  if (!text || !out || size == 0) return false;
  size_t n = 0;
  auto put = [&](uint32_t byte) {
    // One byte is always kept back for the terminator; with size 4, at most 3 bytes of text are
    // written.
    if (n + 1 >= size) return false;
    out[n++] = static_cast<char>(byte);
    return true;
  };
  for (size_t i = 0; text[i]; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00) {
      // A high surrogate must be followed at once by a low one; a terminating 0 fails this test,
      // so the read at i + 1 stays inside the string.
      if (text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000) return false;
      // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return false;
    }
    bool ok;
    if (c < 0x80) {
      ok = put(c);
    } else if (c < 0x800) {
      ok = n + 2 < size && put(0xC0 | (c >> 6)) && put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      ok = n + 3 < size && put(0xE0 | (c >> 12)) && put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
    } else {
      ok = n + 4 < size && put(0xF0 | (c >> 18)) && put(0x80 | ((c >> 12) & 0x3F)) &&
           put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
    }
    // On failure `out` holds a partial text with no terminator.
    if (!ok) return false;
  }
  out[n] = 0;
  return true;
}
