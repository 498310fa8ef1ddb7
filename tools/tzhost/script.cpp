/*
 * Splits a script line into words and gives each unquoted word a kind: whole numbers within long
 * long range become Int, other plain decimal forms Float, and everything else stays a symbol.
 * format_float turns floats back into the console's text.
 */
#include "script.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tzhost {

namespace {

void classify(Word& w) {
  // Quoted and empty words stay symbols, so a quoted "12" reaches a command as text.
  if (w.quoted || w.text.empty()) return;
  const char* s = w.text.c_str();
  char* end = nullptr;
  errno = 0;
  long long i = std::strtoll(s, &end, 10);
  // The whole word must be used and fit in long long: "12x" fails here, and an overflowing integer
  // falls through to the float path below.
  if (*end == '\0' && errno == 0) {
    w.kind = Word::Int;
    w.i = i;
    w.f = static_cast<double>(i);
    return;
  }
  // Only plain decimal forms count as numbers; words such as "inf" or "nan"
  // stay symbols, as in a patch.
  bool digit = false;
  for (const char* p = s; *p; ++p) {
    if (*p >= '0' && *p <= '9') digit = true;
    else if (!(*p == '.' || *p == '-' || *p == '+' || *p == 'e' || *p == 'E')) return;
  }
  // "-" or "e" alone has no digit and stays a symbol.
  if (!digit) return;
  errno = 0;
  double f = std::strtod(s, &end);
  // strtod must use every character: "1-2" or "1e" stops early and stays a symbol, while "1.5e3"
  // becomes Float 1500.
  if (*end == '\0') {
    w.kind = Word::Float;
    w.f = f;
  }
}

}  // namespace

bool parse_line(const std::string& line, std::vector<Word>& words, std::string& error) {
  words.clear();
  size_t i = 0, n = line.size();
  while (i < n) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    // '#' starts a comment only where a word would begin; inside a word or quotes it is kept.
    if (c == '#') break;
    Word w;
    if (c == '"') {
      w.quoted = true;
      ++i;
      bool closed = false;
      while (i < n) {
        char d = line[i];
        // A backslash takes the next character as it is, so \" puts a quote in the word; a
        // backslash ending the line is kept.
        if (d == '\\' && i + 1 < n) {
          w.text += line[i + 1];
          i += 2;
          continue;
        }
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        w.text += d;
        ++i;
      }
      if (!closed) {
        error = "unterminated quote";
        return false;
      }
    } else {
      while (i < n) {
        char d = line[i];
        if (d == ' ' || d == '\t' || d == '\r' || d == '\n') break;
        if (d == '\\' && i + 1 < n) {
          w.text += line[i + 1];
          i += 2;
          continue;
        }
        w.text += d;
        ++i;
      }
    }
    classify(w);
    words.push_back(w);
  }
  return true;
}

std::string format_float(double f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  // -0.0 also compares equal to 0 and so prints as "0".
  if (f == 0) return "0";  // the console shows no sign on zero
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", f);
  return buf;
}

}  // namespace tzhost
