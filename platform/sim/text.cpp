// UTF-8 / UTF-16 conversion and case folding for the machine's names.
#include "sim_internal.h"

namespace tzsim::detail {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns 0 length when invalid.
size_t decode_utf8(const std::string& s, size_t i, uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n;
  uint32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A lead byte whose sequence would run past the end of the string counts as invalid, so the loop
  // never reads beyond s.size().
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past the Unicode range,
  // and UTF-16 surrogate code points.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// The byte count follows the value's range, e.g. U+00E9 becomes C3 A9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string to_utf16(const std::string& utf8) {
  std::u16string out;
  // Each UTF-8 sequence yields no more units than it has bytes (a 4-byte one yields 2), so this
  // reservation is never exceeded.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp;
    size_t n = decode_utf8(utf8, i, cp);
    // An invalid byte is passed through as a unit of its own value and decoding resumes at the
    // next byte, so no input is dropped.
    if (n == 0) {
      cp = static_cast<unsigned char>(utf8[i]);
      n = 1;
    }
    i += n;
    // Supplementary code points become a surrogate pair, e.g. U+1F600 gives 0xF600, then D83D
    // (0xF600 >> 10 is 0x3D) and DE00 (low ten bits 0x200).
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// A null pointer counts as length 0.
size_t wide_length(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

std::string to_utf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // A high surrogate joins only a following low one, e.g. D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    append_utf8(out, cp);
  }
  return out;
}

std::string to_utf8(const char16_t* text) {
  if (!text) return std::string();
  return to_utf8(std::u16string(text, wide_length(text)));
}

// Only ASCII letters fold, so bytes of multi-byte UTF-8 sequences pass unchanged.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Byte-by-byte comparison after folding; strings of different lengths never match.
bool iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::string fold_string(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = fold(c);
  return out;
}

std::string windows_base_name(const std::string& windows_path) {
  // Cuts after the last backslash, slash or drive colon, e.g. "C:\dir\a.txt" and "C:a.txt" both
  // give "a.txt"; with none the whole path is returned.
  size_t cut = windows_path.find_last_of("\\/:");
  return cut == std::string::npos ? windows_path : windows_path.substr(cut + 1);
}

}  // namespace tzsim::detail

namespace tzsim {

std::string utf16_to_utf8(const std::u16string& text) { return detail::to_utf8(text); }

}  // namespace tzsim
