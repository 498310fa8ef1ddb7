/*
 * Makes host console lines safe to print as one terminal line each. escape_console_text walks the
 * text as UTF-8, copying printable characters and writing control characters and invalid bytes as
 * escapes. print_console_escaped installs a console sink that passes each posted line through it
 * and writes the result with a newline to standard output, flushed at once.
 */
#include "console_lines.h"

#include <cstdint>
#include <cstdio>

#include "tz_host_control.h"

namespace tzhost {

namespace {

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when
// the bytes there are not one.
size_t utf8_sequence(const std::string& text, size_t i, uint32_t& cp) {
  // Bytes are read as unsigned, so the comparisons with 0x80 and the lead masks work even where
  // char is signed.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t n;
  uint32_t min;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    n = 2, cp = lead & 0x1Fu, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, cp = lead & 0x0Fu, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, cp = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (text.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, so n is 2; C0 80 gives 0, below min 0x80, so
  // it is refused as overlong; ED A0 80 gives 0xD800, a surrogate, also refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void append_hex(std::string& out, const char* format, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

std::string escape_console_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    size_t n = utf8_sequence(text, i, cp);
    if (n == 0) {
      // An invalid byte is escaped on its own and decoding restarts at the next byte, so one bad
      // byte does not swallow the valid text after it.
      append_hex(out, "\\x%02x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      append_hex(out, "\\x%02x", cp);
    } else if (cp >= 0x80 && cp <= 0x9F) {
      append_hex(out, "\\u%04x", cp);
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

void print_console_escaped() {
  tzhost_api::set_console_sink([](tzhost_api::ConsoleKind, const std::string& line) {
    std::string escaped = escape_console_text(line);
    escaped += '\n';
    std::fwrite(escaped.data(), 1, escaped.size(), stdout);
    // Each line is flushed as it is written, so it shows up at once.
    std::fflush(stdout);
  });
}

}  // namespace tzhost
