// tzhost: a headless host for the external. It loads the external the way
// the host application does and runs a script of patch messages.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "commands.h"
#include "console_lines.h"
#include "script.h"
#include "tzsim/machine.h"

namespace tzhost {

namespace {

std::map<std::string, CommandInfo>& registry() {
  static std::map<std::string, CommandInfo>* r = new std::map<std::string, CommandInfo>;
  return *r;
}

CommandFn& box_handler() {
  static CommandFn* f = new CommandFn;
  return *f;
}

std::string program_folder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  std::string path(buf);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string make_temp_machine() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tzhost-machine-XXXXXX";
  std::string buf = pattern;
  if (!mkdtemp(&buf[0])) return std::string();
  return buf;
}

void remove_tree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) std::fprintf(stderr, "tzhost: could not remove %s\n", path.c_str());
}

// Ctrl-C stops the script after the command that runs: the boxes are then
// freed and the machine folder removed as at the end, and tzhost exits with
// the shell's status for an interrupt. A second Ctrl-C ends it at once.
constexpr int kInterruptedStatus = 128 + SIGINT;
volatile sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) { g_interrupted = 1; }

void catch_interrupt() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a script read from the terminal stops waiting for its
  // next line.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

void usage() {
  std::fprintf(stderr,
               "usage: tzhost [--external PATH] [--machine DIR] [SCRIPT|-]\n"
               "Runs a script of host commands (one per line) against the external.\n"
               "Commands:\n");
  for (const CommandInfo* c : all_commands()) std::fprintf(stderr, "  %s\n", c->usage.c_str());
}

}  // namespace

void register_command(const CommandInfo& info) { registry()[info.name] = info; }

const CommandInfo* find_command(const std::string& name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : &it->second;
}

std::vector<const CommandInfo*> all_commands() {
  std::vector<const CommandInfo*> out;
  for (auto& kv : registry()) out.push_back(&kv.second);
  return out;
}

void set_box_message_handler(CommandFn fn) { box_handler() = std::move(fn); }
const CommandFn& box_message_handler() { return box_handler(); }

bool ensure_loaded(Context& ctx) {
  if (ctx.loaded) return true;
  const CommandInfo* load = find_command("load");
  if (!load) return false;
  return load->fn(ctx, {});
}

int run(int argc, char** argv) {
  Context ctx;
  std::string script_path = "-";
  std::string machine_dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--external" && i + 1 < argc) {
      ctx.external_path = argv[++i];
    } else if (a == "--machine" && i + 1 < argc) {
      machine_dir = argv[++i];
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      usage();
      return 2;
    } else {
      script_path = a;
    }
  }
  if (ctx.external_path.empty()) ctx.external_path = program_folder() + "/" TZ_EXTERNAL_FILE;

  bool temporary_machine = machine_dir.empty();
  if (temporary_machine) {
    machine_dir = make_temp_machine();
    if (machine_dir.empty()) {
      std::fprintf(stderr, "tzhost: cannot create a temporary machine folder\n");
      return 2;
    }
  }
  print_console_escaped();
  if (!tzsim::machine_open(machine_dir)) {
    std::fprintf(stderr, "tzhost: cannot open the machine folder %s\n", machine_dir.c_str());
    if (temporary_machine) remove_tree(machine_dir);
    return 2;
  }
  ctx.machine_dir = machine_dir;

  std::ifstream file;
  std::istream* in = &std::cin;
  if (script_path != "-") {
    file.open(script_path);
    if (!file) {
      std::fprintf(stderr, "tzhost: cannot read %s\n", script_path.c_str());
      if (temporary_machine) remove_tree(machine_dir);
      return 2;
    }
    in = &file;
  }

  catch_interrupt();
  int status = 0;
  std::string line;
  int line_number = 0;
  while (!g_interrupted && std::getline(*in, line)) {
    ++line_number;
    std::vector<Word> words;
    std::string err;
    if (!parse_line(line, words, err)) {
      std::fprintf(stderr, "tzhost: line %d: %s\n", line_number, err.c_str());
      status = 1;
      break;
    }
    if (words.empty()) continue;
    std::vector<Word> args(words.begin() + 1, words.end());
    bool ok;
    if (words[0].kind == Word::Int) {
      if (!box_message_handler()) {
        std::fprintf(stderr, "tzhost: line %d: no boxes in this host yet\n", line_number);
        ok = false;
      } else {
        ok = box_message_handler()(ctx, words);
      }
    } else {
      const CommandInfo* cmd = find_command(words[0].text);
      if (!cmd) {
        std::fprintf(stderr, "tzhost: line %d: unknown command '%s'\n", line_number, words[0].text.c_str());
        ok = false;
      } else if (cmd->needs_load && !ensure_loaded(ctx)) {
        ok = false;
      } else {
        ok = cmd->fn(ctx, args);
      }
    }
    std::fflush(stdout);
    if (!ok) {
      std::fprintf(stderr, "tzhost: line %d: '%s' failed\n", line_number, line.c_str());
      status = 1;
      break;
    }
  }
  if (g_interrupted) {
    std::fprintf(stderr, "tzhost: interrupted after line %d\n", line_number);
    status = kInterruptedStatus;
  }
  const CommandInfo* finish = find_command("__finish");
  if (finish) finish->fn(ctx, {});
  std::fflush(stdout);
  if (temporary_machine) remove_tree(machine_dir);
  return status;
}

}  // namespace tzhost

int main(int argc, char** argv) { return tzhost::run(argc, argv); }
