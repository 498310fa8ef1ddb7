// tzhost: a headless host for the external. It loads the external the way
// the host application does and runs a script of patch messages.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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

// A temporary machine folder is removed at the end of the script; should
// tzhost end any other way (a second Ctrl-C, a kill, a crash), a small
// process forked at the start removes it once tzhost is gone. It waits for
// the end of a pipe whose only writer is tzhost, and ignores the terminal's
// signals, which reach it with tzhost's.
void keep_folder_tidy(const std::string& folder) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return;
  }
  if (pid > 0) {
    close(ends[0]);  // the write end stays open, unused, until tzhost ends
    return;
  }
  close(ends[1]);
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) signal(sig, SIG_IGN);
  // Only the pipe stays open here, as descriptor 3: none of tzhost's
  // outputs (a pipe a test reads to its end).
  if (ends[0] != 3 && dup2(ends[0], 3) != 3) _exit(1);
  const int quiet = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd)
    if (quiet >= 0 && quiet != fd) dup2(quiet, fd);
  if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
    for (int fd = 4; fd < 1024; ++fd) close(fd);
  for (;;) {
    char byte;
    if (read(3, &byte, 1) < 0 && errno == EINTR) continue;
    break;
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  _exit(0);
}

// Ctrl-C stops the script after the command that runs (and a long `wait`
// early): the boxes are then freed and the machine folder removed as at the
// end, and tzhost exits with the shell's status for an interrupt. A second
// Ctrl-C ends it at once.
//
// Only a thread of tzhost's own takes Ctrl-C: it is blocked on the main
// thread before any other thread exists, so every thread started later (the
// workers) has it blocked too. A signal handled on a worker broke the
// worker's waits under qemu-user, and the boxes then never closed. The main
// thread, when it waits for the next line of the script, is woken by a
// signal of no other use.
constexpr int kInterruptedStatus = 128 + SIGINT;
std::atomic<bool> g_interrupted{false};
bool g_reading_script = false;  // under g_interrupt_lock
pthread_t g_main_thread;
sigset_t g_interrupt_set;
// Taking a Ctrl-C and setting the flag are one step under this lock, so the
// main thread, taking what is left at the end, sees every Ctrl-C.
std::mutex g_interrupt_lock;

extern "C" void on_wake(int) {}

// Takes a Ctrl-C that is waiting, if any; true when there was one.
bool take_interrupt_locked() {
  const struct timespec now {};
  if (sigtimedwait(&g_interrupt_set, nullptr, &now) != SIGINT) return false;
  if (g_interrupted) _exit(kInterruptedStatus);  // the second ends tzhost at once
  g_interrupted = true;
  return true;
}

void catch_interrupt() {
  sigemptyset(&g_interrupt_set);
  sigaddset(&g_interrupt_set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &g_interrupt_set, nullptr);
  // No SA_RESTART: a script read from the terminal stops waiting for its
  // next line.
  struct sigaction wake {};
  wake.sa_handler = on_wake;
  sigemptyset(&wake.sa_mask);
  sigaction(SIGUSR1, &wake, nullptr);
  g_main_thread = pthread_self();
  std::thread([] {
    for (;;) {
      {
        // The wake-up is sent under the lock the main thread takes to end
        // its read, so it reaches the read and never a later write or file
        // read, which would fail with EINTR; it is sent again each round
        // while the read lasts, for a Ctrl-C taken just before it began.
        std::lock_guard<std::mutex> g(g_interrupt_lock);
        take_interrupt_locked();
        if (g_interrupted && g_reading_script) pthread_kill(g_main_thread, SIGUSR1);
      }
      // 50 looks a second: a Ctrl-C is answered faster than a person
      // notices, and the idle thread costs nothing measurable.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }).detach();
}

void set_reading_script(bool reading) {
  std::lock_guard<std::mutex> g(g_interrupt_lock);
  g_reading_script = reading;
}

// At the end of the script: a Ctrl-C not yet taken counts too.
bool was_interrupted() {
  std::lock_guard<std::mutex> g(g_interrupt_lock);
  return take_interrupt_locked() || g_interrupted;
}

void usage() {
  std::fprintf(stderr,
               "usage: tzhost [--external PATH] [--machine DIR] [SCRIPT|-]\n"
               "Runs a script of host commands (one per line) against the external.\n"
               "Commands:\n");
  for (const CommandInfo* c : all_commands())
    if (c->name.compare(0, 2, "__") != 0) std::fprintf(stderr, "  %s\n", c->usage.c_str());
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

bool interrupted() { return g_interrupted; }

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
    keep_folder_tidy(machine_dir);
  }
  catch_interrupt();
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

  int status = 0;
  std::string line;
  int line_number = 0;
  for (;;) {
    set_reading_script(true);
    const bool read = !g_interrupted && std::getline(*in, line);
    set_reading_script(false);
    if (!read) break;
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
  if (was_interrupted()) {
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
