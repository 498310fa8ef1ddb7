// Console posting. Lines go to a sink that tzhost and the tests can replace.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "host_internal.h"

namespace {

// The mutex is allocated once and never deleted, so it is not destroyed with other statics and
// posts made late in shutdown can still take it. console_emit and set_console_sink both hold it,
// so a sink cannot be replaced while a line is being delivered.
std::mutex& console_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// A default-constructed sink tests false, so until set_console_sink installs one, console_emit
// writes each line to stdout.
tzhost_api::ConsoleSink& sink() {
  static tzhost_api::ConsoleSink* s = new tzhost_api::ConsoleSink;
  return *s;
}

}  // namespace

namespace tzhost_api {

// Builds "prefix: class: text". For example, Warning with class "foo" and text "bad" gives
// "warning: foo: bad". An empty class name drops the middle part, so post("hi") gives "post: hi".
std::string format_console_line(ConsoleKind kind, const std::string& class_name, const std::string& text) {
  std::string line;
  switch (kind) {
    case ConsoleKind::Post: line = "post: "; break;
    case ConsoleKind::Warning: line = "warning: "; break;
    case ConsoleKind::Error: line = "error: "; break;
    case ConsoleKind::ErrorObtrusive: line = "error (obtrusive): "; break;
  }
  if (!class_name.empty()) line += class_name + ": ";
  line += text;
  return line;
}

// Passing an empty sink brings back stdout output. The sink is called while this non-recursive
// lock is held, so a sink must not post or call set_console_sink itself.
void set_console_sink(ConsoleSink s) {
  std::lock_guard<std::mutex> guard(console_lock());
  sink() = std::move(s);
}

}  // namespace tzhost_api

namespace tzhost_impl {

// Formats in two passes. The first vsnprintf only measures and uses a copy, because it consumes
// the va_list and the second pass needs the untouched one. A null format, a formatting error or
// empty output each give an empty string.
std::string vformat(const char* fmt, va_list args) {
  if (!fmt) return std::string();
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, args);
  // The buffer holds n + 1 bytes for the terminator, but the string takes only the n formatted
  // characters.
  return std::string(buf.data(), static_cast<size_t>(n));
}

void console_emit(tzhost_api::ConsoleKind kind, t_object* x, const std::string& text) {
  // The class name is looked up before the console lock is taken, so that lookup never runs under
  // it.
  std::string name = x ? class_name_of(x) : std::string();
  std::lock_guard<std::mutex> guard(console_lock());
  if (sink()) {
    sink()(kind, tzhost_api::format_console_line(kind, name, text));
    return;
  }
  // The stdout fallback adds the newline that sink lines do not get, and flushes so each line
  // shows at once.
  std::string line = tzhost_api::format_console_line(kind, name, text);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace tzhost_impl

// Expects the enclosing function's last named parameter to be called fmt. The va_list is ended
// before the text is emitted.
#define TZ_POST_BODY(kind, obj)                         \
  va_list args;                                         \
  va_start(args, fmt);                                  \
  std::string text = tzhost_impl::vformat(fmt, args);   \
  va_end(args);                                         \
  tzhost_impl::console_emit(kind, obj, text)

extern "C" {

// Calls without an object get no class prefix. The object_ variants prefix the class name of x
// when it is known.
void post(const char* fmt, ...) { TZ_POST_BODY(tzhost_api::ConsoleKind::Post, nullptr); }
void error(const char* fmt, ...) { TZ_POST_BODY(tzhost_api::ConsoleKind::Error, nullptr); }
void object_post(t_object* x, const char* fmt, ...) { TZ_POST_BODY(tzhost_api::ConsoleKind::Post, x); }
void object_warn(t_object* x, const char* fmt, ...) { TZ_POST_BODY(tzhost_api::ConsoleKind::Warning, x); }
void object_error(t_object* x, const char* fmt, ...) { TZ_POST_BODY(tzhost_api::ConsoleKind::Error, x); }
void object_error_obtrusive(t_object* x, const char* fmt, ...) {
  TZ_POST_BODY(tzhost_api::ConsoleKind::ErrorObtrusive, x);
}

}  // extern "C"

#undef TZ_POST_BODY
