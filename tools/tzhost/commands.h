// tzhost's command table. Each cmd_*.cpp file registers its own commands with
// TZHOST_COMMAND, so the program grows without one central switch.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tzhost {

// One parsed script word. `quoted` is set for "..." words, which are always
// symbols; unquoted words that read as numbers are ints or floats.
struct Word {
  enum Kind { Symbol, Int, Float } kind = Symbol;
  std::string text;  // the word as written (unquoted)
  long long i = 0;
  double f = 0;
  bool quoted = false;
};

struct Context;

// A handler gets the words after the command name; it returns false (after
// printing "tzhost: ..." on stderr) to stop the script with failure.
using CommandFn = std::function<bool(Context&, const std::vector<Word>& args)>;

struct CommandInfo {
  std::string name;
  std::string usage;
  CommandFn fn;
  bool needs_load = false;  // runs `load` first when the external is not loaded yet
};

void register_command(const CommandInfo& info);
const CommandInfo* find_command(const std::string& name);
std::vector<const CommandInfo*> all_commands();

// Fallback for lines whose first word is a number: `N MESSAGE ARGS...`.
// Installed by the box commands; null until then.
void set_box_message_handler(CommandFn fn);
const CommandFn& box_message_handler();

// State shared by the commands of one run.
struct Context {
  std::string external_path;  // what `load` opens
  std::string machine_dir;    // root of the simulated machine
  bool loaded = false;
  void* external_handle = nullptr;
};

bool ensure_loaded(Context& ctx);

// True once Ctrl-C asked the script to stop; a long command stops early.
bool interrupted();

// `save audio FILE.wav [SECONDS]` (cmd_speech.cpp), for the `save` command.
bool save_audio(const std::vector<Word>& args);

struct Registrar {
  explicit Registrar(const CommandInfo& info) { register_command(info); }
};

}  // namespace tzhost

// __COUNTER__, not __LINE__: files compiled as one unit may register on the
// same line.
#define TZHOST_CAT2(a, b) a##b
#define TZHOST_CAT(a, b) TZHOST_CAT2(a, b)
#define TZHOST_COMMAND(...) \
  static ::tzhost::Registrar TZHOST_CAT(tzhost_registrar_, __COUNTER__)(::tzhost::CommandInfo{__VA_ARGS__})
