// Boxes in the patch: `new`, `N MESSAGE ARGS...`, `free`, `assist`,
// `attrinfo`, `watch`, and the outlet printer ("#N outK: SELECTOR ATOMS...").
// After every command the host's low-priority queue runs, as the host's
// main thread would run it.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "commands.h"
#include "outlet_observers.h"
#include "scheduler.h"
#include "script.h"
#include "tz_host_control.h"
#include "tz_jitter.h"
#include "tz_max.h"

namespace {

// The scripted patch's state. boxes maps number to object and numbers maps the reverse, so outlet
// lines can name their box. watchers holds at most one watcher per box number. next hands out
// numbers from 1 and advances even when creation fails, so numbers are never reused.
struct Patch {
  std::map<int, t_object*> boxes;  // by number, in creation order
  std::map<t_object*, int> numbers;
  std::map<int, t_object*> watchers;
  int next = 1;
  // Set on the first `new`, so the outlet sink is installed only once.
  bool sink_installed = false;
};

// The patch is heap-allocated and never deleted, so it stays valid through static destruction at
// exit.
Patch& patch() {
  static Patch* p = new Patch;
  return *p;
}

// This lock guards the number maps as well as output, because the outlet sink reads numbers while
// commands edit the maps.
std::mutex& print_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// An object not in the patch, whether freed, unknown or null, gives 0, and its outlet lines print
// as #0.
int number_of(t_object* x) {
  std::lock_guard<std::mutex> guard(print_lock());
  auto it = patch().numbers.find(x);
  return it == patch().numbers.end() ? 0 : it->second;
}

// An empty symbol or one containing spaces is quoted, so the printed line splits back into the
// same words: an empty name prints as "" and a b prints as "a b".
std::string symbol_text(t_symbol* s) {
  std::string text = s ? s->s_name : "";
  if (text.empty() || text.find(' ') != std::string::npos) return "\"" + text + "\"";
  return text;
}

std::string atom_text(const t_atom& a) {
  switch (a.a_type) {
    case A_LONG: return std::to_string(static_cast<long long>(a.a_w.w_long));
    case A_FLOAT: return tzhost::format_float(static_cast<double>(a.a_w.w_float));
    case A_SYM: return symbol_text(a.a_w.w_sym);
    case A_OBJ: return "<object>";
    default: return "?";
  }
}

// The line and its newline are written under the lock and flushed at once, so lines from different
// callers never interleave.
void print_line(const std::string& line) {
  std::lock_guard<std::mutex> guard(print_lock());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Each outlet call prints "#N outK: SELECTOR ATOMS..." and then passes the same call on to the
// outlet observers with the box number. For example, box 2 sending close from outlet 1 prints "#2
// out1: close".
void install_sink() {
  if (patch().sink_installed) return;
  patch().sink_installed = true;
  tzhost_api::set_outlet_sink([](t_object* owner, long outlet, t_symbol* s, long argc, const t_atom* argv) {
    const int box = number_of(owner);
    std::string line = "#" + std::to_string(box) + " out" + std::to_string(outlet) + ": " + (s ? s->s_name : "");
    for (long i = 0; i < argc; ++i) line += " " + atom_text(argv[i]);
    print_line(line);
    tzhost::notify_outlet_observers(box, owner, outlet, s, argc, argv);
  });
}

// An Int word becomes a long and a Float word becomes a float; any other kind becomes the symbol
// of the word's text.
t_atom to_atom(const tzhost::Word& w) {
  t_atom a{};
  switch (w.kind) {
    case tzhost::Word::Int: atom_setlong(&a, static_cast<t_atom_long>(w.i)); break;
    case tzhost::Word::Float: atom_setfloat(&a, w.f); break;
    default: atom_setsym(&a, gensym(w.text.c_str())); break;
  }
  return a;
}

// Converts the words from index from to the end; a from at or past the end gives an empty vector.
std::vector<t_atom> to_atoms(const std::vector<tzhost::Word>& words, size_t from) {
  std::vector<t_atom> atoms;
  for (size_t i = from; i < words.size(); ++i) atoms.push_back(to_atom(words[i]));
  return atoms;
}

// Reports on stderr and returns null when the word is not an integer or names no box that is still
// live.
t_object* box_at(const tzhost::Word& w, const char* command) {
  if (w.kind != tzhost::Word::Int) {
    std::fprintf(stderr, "tzhost: %s: '%s' is not a box number\n", command, w.text.c_str());
    return nullptr;
  }
  auto it = patch().boxes.find(static_cast<int>(w.i));
  if (it == patch().boxes.end()) {
    std::fprintf(stderr, "tzhost: %s: there is no box %lld\n", command, w.i);
    return nullptr;
  }
  return it->second;
}

void run_queue() { tzhost_api::run_low_priority_queue(); }

// The box's watcher is freed first, then both map entries are dropped under the print lock; an
// unknown number is ignored. The box itself is not freed here.
void forget_box(int n) {
  auto w = patch().watchers.find(n);
  if (w != patch().watchers.end()) {
    object_free(w->second);
    patch().watchers.erase(w);
  }
  std::lock_guard<std::mutex> guard(print_lock());
  auto it = patch().boxes.find(n);
  if (it == patch().boxes.end()) return;
  patch().numbers.erase(it->second);
  patch().boxes.erase(it);
}

// The number is taken before creation, so a failed box still uses one: a failed `new` followed by
// a good one yields box 2. An unknown class is reported through the host's error; a known class
// returning null prints "#N not created". The command returns true in every case after running the
// queue.
bool cmd_new(tzhost::Context&, const std::vector<tzhost::Word>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "tzhost: new: which class?\n");
    return false;
  }
  install_sink();
  int n = patch().next++;
  std::vector<t_atom> atoms = to_atoms(args, 1);
  bool unknown = false;
  t_object* x = tzhost_api::box_new(args[0].text, static_cast<long>(atoms.size()), atoms.empty() ? nullptr : atoms.data(),
                                    &unknown);
  if (unknown) {
    error("newobj: %s: No such object", args[0].text.c_str());
  } else if (!x) {
    print_line("#" + std::to_string(n) + " not created");
  } else {
    std::lock_guard<std::mutex> guard(print_lock());
    patch().boxes[n] = x;
    patch().numbers[x] = n;
  }
  run_queue();
  return true;
}

// Handles "N MESSAGE ARGS..." lines. A symbol head is the selector. A number head sends int or
// float, or list when there is more than one atom: "1 5" sends int 5, "1 2.5" sends float 2.5, and
// "1 5 6" sends list 5 6.
bool box_message(tzhost::Context&, const std::vector<tzhost::Word>& words) {
  t_object* x = box_at(words[0], "message");
  if (!x) return false;
  if (words.size() < 2) {
    std::fprintf(stderr, "tzhost: box %lld: which message?\n", words[0].i);
    return false;
  }
  const tzhost::Word& head = words[1];
  t_symbol* selector;
  std::vector<t_atom> atoms;
  if (head.kind == tzhost::Word::Symbol) {
    selector = gensym(head.text.c_str());
    atoms = to_atoms(words, 2);
  } else {
    atoms = to_atoms(words, 1);
    selector = atoms.size() > 1 ? gensym("list") : gensym(head.kind == tzhost::Word::Int ? "int" : "float");
  }
  tzhost_api::box_message(x, selector, static_cast<long>(atoms.size()), atoms.empty() ? nullptr : atoms.data());
  run_queue();
  return true;
}

// Deliveries to the box stop before it is freed. Its number is forgotten only afterwards, so
// outlets fired while it is being freed still print with its number.
bool cmd_free(tzhost::Context&, const std::vector<tzhost::Word>& args) {
  if (args.empty()) return false;
  t_object* x = box_at(args[0], "free");
  if (!x) return false;
  tzhost::stop_deliveries_to(x);
  tzhost_api::box_free(x);
  forget_box(static_cast<int>(args[0].i));
  run_queue();
  return true;
}

// Prints one line per inlet and per outlet, indexed from 0.
bool cmd_assist(tzhost::Context&, const std::vector<tzhost::Word>& args) {
  if (args.empty()) return false;
  t_object* x = box_at(args[0], "assist");
  if (!x) return false;
  std::string prefix = "#" + std::to_string(args[0].i) + " assist ";
  long inlets = tzhost_api::box_inlet_count(x), outlets = tzhost_api::box_outlet_count(x);
  for (long i = 0; i < inlets; ++i)
    print_line(prefix + "inlet " + std::to_string(i) + ": " + tzhost_api::box_assist(x, ASSIST_INLET, i));
  for (long i = 0; i < outlets; ++i)
    print_line(prefix + "outlet " + std::to_string(i) + ": " + tzhost_api::box_assist(x, ASSIST_OUTLET, i));
  return true;
}

// An unknown attribute prints "none" and still returns true. Otherwise the line carries type,
// size, flags as eight hex digits, the clip bounds with "-" for an unclipped side, setter and
// getter markers, and the metadata pairs. For example, a clip with only a minimum of 0 prints "
// clip 0 -".
bool cmd_attrinfo(tzhost::Context&, const std::vector<tzhost::Word>& args) {
  if (args.size() < 2) {
    std::fprintf(stderr, "tzhost: usage: attrinfo N NAME (a box number and one attribute's name, as in "
                         "attrinfo 1 depthmap)\n");
    return false;
  }
  t_object* x = box_at(args[0], "attrinfo");
  if (!x) return false;
  tzhost_api::AttributeInfo info;
  std::string prefix = "#" + std::to_string(args[0].i) + " attr " + args[1].text + ":";
  if (!tzhost_api::attribute_info(x, args[1].text, info)) {
    print_line(prefix + " none");
    return true;
  }
  char flags[16];
  std::snprintf(flags, sizeof flags, "0x%08lx", static_cast<unsigned long>(info.flags));
  std::string line = prefix + " " + info.type + " " + std::to_string(info.size) + " flags " + flags;
  if (info.clip_min || info.clip_max) {
    line += " clip " + (info.clip_min ? tzhost::format_float(info.min) : std::string("-")) + " " +
            (info.clip_max ? tzhost::format_float(info.max) : std::string("-"));
  }
  line += info.has_setter ? " setter" : "";
  line += info.has_getter ? " getter" : "";
  for (auto& kv : info.attrs) line += " " + kv.first + " " + kv.second;
  print_line(line);
  return true;
}

// A watcher prints the notifications a box (and its Jitter object) sends.
void* watcher_notify(t_object* x, t_symbol* sender_name, t_symbol* msg, void* sender, void* data) {
  int n = 0;
  t_object* box = nullptr;
  object_obex_lookup(x, gensym("box"), &box);
  n = number_of(box);
  std::string line = "#" + std::to_string(n) + " notify: " + (msg ? msg->s_name : "");
  auto* name = static_cast<t_symbol*>(data ? object_method(data, gensym("getname")) : nullptr);
  if (name) line += " " + std::string(name->s_name);
  print_line(line);
  return nullptr;
}

// The class is built once, on the first call. notify is registered as A_CANT, so only the object
// system calls it, not patch messages.
t_class* watcher_class() {
  static t_class* c = [] {
    t_class* k = class_new("tzhost.watcher", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(k, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(watcher_notify)), "notify", A_CANT, 0);
    return k;
  }();
  return c;
}

// Watching a box twice is a no-op that returns true. The watcher attaches to the box and, when
// there is one, to its Jitter object. It is recorded so that forget_box can free it.
bool cmd_watch(tzhost::Context&, const std::vector<tzhost::Word>& args) {
  if (args.empty()) return false;
  t_object* x = box_at(args[0], "watch");
  if (!x) return false;
  int n = static_cast<int>(args[0].i);
  if (patch().watchers.count(n)) return true;
  auto* w = static_cast<t_object*>(object_alloc(watcher_class()));
  if (!w) return false;
  object_obex_store(w, gensym("box"), x);
  object_attach_byptr(w, x);
  if (void* jitob = max_jit_obex_jitob_get(x)) object_attach_byptr(w, jitob);
  patch().watchers[n] = w;
  return true;
}

// All deliveries stop first. Boxes are then freed in ascending number, which is creation order,
// and the queue runs after each one, so work queued by one free finishes before the next.
bool cmd_finish(tzhost::Context&, const std::vector<tzhost::Word>&) {
  tzhost::stop_deliveries_to(nullptr);
  while (!patch().boxes.empty()) {
    auto first = patch().boxes.begin();
    int n = first->first;
    tzhost_api::box_free(first->second);
    forget_box(n);
    run_queue();
  }
  return true;
}

// Its constructor runs during static initialization and registers box_message for lines that begin
// with a box number.
struct InstallBoxHandler {
  InstallBoxHandler() { tzhost::set_box_message_handler(box_message); }
} g_install_box_handler;

TZHOST_COMMAND("new", "new CLASS ARGS...          make the next box (1, 2, ...) of CLASS", cmd_new, true);
TZHOST_COMMAND("free", "free N                    free box N", cmd_free, false);
TZHOST_COMMAND("assist", "assist N                  print the assist text of box N's inlets and outlets",
               cmd_assist, false);
TZHOST_COMMAND("attrinfo", "attrinfo N NAME           print attribute NAME of box N: type, size, flags, clip, metadata",
               cmd_attrinfo, false);
TZHOST_COMMAND("watch", "watch N                   print the notifications box N and its Jitter object send",
               cmd_watch, false);
TZHOST_COMMAND("__finish", "__finish                  (at script end) free the remaining boxes in creation order",
               cmd_finish, false);

}  // namespace

namespace tzhost {

// These wrappers give other command files, such as attributes, the same box lookup and word
// conversion used here.
t_object* box_by_number(const Word& w, const char* command) { return box_at(w, command); }

std::vector<t_atom> words_to_atoms(const std::vector<Word>& words, size_t from) { return to_atoms(words, from); }

}  // namespace tzhost
