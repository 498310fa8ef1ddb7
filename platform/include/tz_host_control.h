// Control surface of the simulated host, for tzhost and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "max/core.h"

namespace tzhost_api {

enum class ConsoleKind { Post, Warning, Error, ErrorObtrusive };

// Every console post goes to the sink; by default it prints one line per
// post on standard output: "post: TEXT", "warning: TEXT", "error: TEXT",
// "error (obtrusive): TEXT", with "CLASSNAME: " before TEXT when the post
// names an object.
using ConsoleSink = std::function<void(ConsoleKind kind, const std::string& line)>;
void set_console_sink(ConsoleSink sink);
std::string format_console_line(ConsoleKind kind, const std::string& class_name, const std::string& text);

// The host's version word, as maxversion() reports it.
void set_max_version(short version);

// --- Low-priority queue and main thread --------------------------------------
// Messages from a patch to deferred methods and attributes, defer_low and
// qelems wait in the low-priority queue until the main thread runs it.
// Runs queued calls, including those queued while running, until the queue
// is empty; returns how many ran. Call it on the main thread.
size_t run_low_priority_queue();
size_t pending_low_priority();
// Makes the calling thread the host's main thread (by default the thread
// that loaded the host library).
void set_main_thread_here();

// --- Host clock ---------------------------------------------------------------
// Milliseconds of host time: the machine's clock (tzsim/clock.h). Advancing
// it advances machine time, waiting for the workers at each step.
int64_t host_clock_ms();
void advance_host_clock(int64_t milliseconds);

// --- Host faults -------------------------------------------------------------
// The host's output list and matrix calls can be made to refuse:
// "jit_mop::getoutputlist" and "jit_list::getindex" answer null,
// "jit_matrix::getinfo" and "jit_matrix::getdata" answer `value` as their
// error without filling anything, "jit_matrix::lock" answers `value`
// without changing the lock. For the next `count` calls (every call while
// negative), after `skip` calls that go through.
const std::vector<std::string>& host_fault_names();
bool is_host_fault_name(const std::string& call);
bool set_host_fault(const std::string& call, intptr_t value, int count = -1, unsigned skip = 0);
bool clear_host_fault(const std::string& call);
void clear_host_faults();

// --- Parallel calculation ---------------------------------------------------
// jit_parallel_ndim_simplecalc* runs its bands on the calling thread and a
// pool of worker threads started by the first call that splits (caller plus
// 3 workers), shared by every caller. A band count above 0 replaces the
// default band rule (jit/parallel.h): matrices of 2 or more rows are split
// into that many bands (at most one per row), whatever their size; 0
// restores the rule.
void set_parallel_bands(long bands);
// A thread count above 0 limits the threads that run one call's bands: the
// caller and at most `threads - 1` workers (up to the pool's 3); 0 restores
// the caller and 3 workers.
void set_parallel_threads(long threads);
// Worker threads the pool has started (0 before the first split, then 3).
size_t parallel_worker_threads();

// --- Boxes --------------------------------------------------------------------
// A box is an object a patch makes from a class registered in the box name
// space, inside the current top patcher.
// Makes a box: returns null (and posts nothing itself) when the class is
// unknown or its constructor gives no object; `unknown_class` tells which.
t_object* box_new(const std::string& classname, long argc, t_atom* argv, bool* unknown_class = nullptr);
// Sends a message as a patch does: methods, attributes ("NAME values",
// "getNAME" answered on dumpout) and the wrapped Jitter object's attributes
// and methods; deferred bindings and attribute flags queue the call. Does
// not run the queue. An unknown message posts "doesn't understand "SEL"".
void box_message(t_object* box, t_symbol* s, long argc, t_atom* argv);
// Frees a box (object_free), dropping its pending queued calls.
void box_free(t_object* box);
long box_inlet_count(t_object* box);
long box_outlet_count(t_object* box);
// The class's assist text for an inlet (ASSIST_INLET) or outlet
// (ASSIST_OUTLET); empty when the class has none.
std::string box_assist(t_object* box, long direction, long index);
// Every message a patch can send the box: its class's and its Jitter
// object's patch-callable methods, each attribute's name and "get" + name.
std::vector<std::string> box_message_names(t_object* box);
// Every method the box's class and its Jitter object's class registered,
// those a patch cannot send (A_CANT) too: the box class's first.
struct BoxMethod {
  std::string name;
  bool of_jitter_object = false;
  bool patch_callable = false;
};
std::vector<BoxMethod> box_methods(t_object* box);

// Every outlet call goes to the sink with the owning object and the
// outlet's index counted from the left (from 0). By default nothing is
// printed. outlet_bang/int/float/list arrive with the selectors "bang",
// "int", "float", "list".
using OutletSink = std::function<void(t_object* owner, long outlet, t_symbol* s, long argc, const t_atom* argv)>;
void set_outlet_sink(OutletSink sink);

// --- Patcher and search path ----------------------------------------------------
// The top patcher that holds new boxes. `folder` is a Windows path of the
// machine ("C:\Patches"), empty for a patch that was never saved.
struct TopPatcher {
  std::string folder;
  std::string filename;  // attribute "filename"
  std::string name;      // attribute "name"
  bool bundle = false;   // attribute "bundle" non-null: read from a bundle
};
void set_top_patcher(const TopPatcher& patcher);
// Boxes made after this have no patcher at all (no "#P").
void clear_top_patcher();
// Search-path folders (Windows paths), searched in order after the default
// path by locatefile_extended. Only a complete folder (a drive letter, a
// colon and a separator: "C:\\Grammars", "Z:/tmp/x") can be searched; any
// other is refused with false.
bool add_search_path(const std::string& windows_folder);
// True for such a complete path (of a folder or a file).
bool is_complete_path(const std::string& windows_path);
void clear_search_path();

// --- Inspection ------------------------------------------------------------------
struct AttributeInfo {
  std::string name;
  std::string type;  // "char", "long", "atom_long", "float32", "float64", "symbol", ...
  long size = 1;     // array length
  long flags = 0;
  bool has_getter = false, has_setter = false;
  bool clip_min = false, clip_max = false;
  double min = 0, max = 0;
  // Attribute-attributes as text ("style" -> "enumindex", "label" -> ...),
  // in the order they were added.
  std::vector<std::pair<std::string, std::string>> attrs;
};
// The attribute of that name of the object (or, for a wrapper box, of its
// Jitter object); false when there is none.
bool attribute_info(void* x, const std::string& name, AttributeInfo& out);
// Every attribute a message to the box reaches: the box class's own first,
// then its Jitter object's, each in the order the class added them, with the
// value a patch's "getNAME" reads now (`readable` false, no value, when a
// patch cannot read it).
struct BoxAttribute {
  bool of_jitter_object = false;
  AttributeInfo info;
  bool readable = false;
  std::vector<t_atom> value;
};
std::vector<BoxAttribute> box_attributes(t_object* box);
// Objects alive (allocated and not yet freed), for leak checks.
size_t live_object_count();
// Host memory blocks (sysmem_newptr and the like) not yet freed, for leak
// checks.
size_t live_host_block_count();
// Objects registered under a name and not yet unregistered or freed.
size_t registered_object_count();
// Host threads started and not yet joined.
size_t unjoined_host_thread_count();

}  // namespace tzhost_api
