// The low-priority queue of the main thread, defer, qelems and the host
// clock.
#include <atomic>
#include <deque>
#include <thread>

#include "host_internal.h"
#include "host_objects.h"
#include "tzsim/clock.h"

// pending is true while a run is queued, so repeated qelem_set calls queue only one run.
struct t_qelem_impl {
  void* ob;
  method fn;
  bool pending;
};

namespace tzhost_impl {

namespace {

// Kinds tag the items so that usurping and qelem_unset match only items of their own kind.
enum Kind { kDeferLow = 100, kQelem = 101 };

// The atoms are copied, so the caller's array need not outlive the call. owner2 is a second object
// that drop_queued_for also matches.
struct Item {
  QueuedCall fn;
  void* x;
  t_symbol* s;
  std::vector<t_atom> atoms;
  void* extra;
  void* owner2;
  bool usurp;
  int kind;
};

struct QueueState {
  std::mutex lock;
  std::deque<Item> items;
  std::thread::id main_thread = std::this_thread::get_id();
};

QueueState& queue_state() {
  static QueueState* s = new QueueState;
  return *s;
}

// The main thread is the thread that loads the host library.
struct MainThreadMark {
  // Creating the state at load time records the loading thread as the main thread.
  MainThreadMark() { (void)queue_state(); }
} g_main_thread_mark;

using Fn = void (*)(void);

void run_deferred(void* x, t_symbol* s, long argc, t_atom* argv, void* extra) {
  // extra carries the queued function through a void*, and here it is turned back into a method.
  method fn = reinterpret_cast<method>(reinterpret_cast<Fn>(extra));
  call_gimme(fn, x, s, argc, argv);
}

void run_qelem(void* x, t_symbol*, long, t_atom*, void* extra) {
  auto* q = static_cast<t_qelem_impl*>(extra);
  method fn;
  {
    std::lock_guard<std::mutex> guard(queue_state().lock);
    // pending is cleared before the call, so the function may set the qelem again and get a new
    // run.
    q->pending = false;
    fn = q->fn;
  }
  if (fn) reinterpret_cast<void (*)(void*)>(reinterpret_cast<Fn>(fn))(q->ob);
}

void drop_if(bool (*pred)(const Item&, void*), void* arg) {
  std::lock_guard<std::mutex> guard(queue_state().lock);
  auto& items = queue_state().items;
  for (auto it = items.begin(); it != items.end();) {
    if (pred(*it, arg)) it = items.erase(it);
    else ++it;
  }
}

}  // namespace

void queue_call(QueuedCall fn, void* x, t_symbol* s, long argc, const t_atom* argv, void* extra, bool usurp, int kind,
                void* owner2) {
  std::lock_guard<std::mutex> guard(queue_state().lock);
  std::vector<t_atom> atoms;
  if (argc > 0 && argv) atoms.assign(argv, argv + argc);
  // A usurping call updates an earlier usurping item with the same object, selector and kind in
  // place, and that item keeps its place in the queue. For example, two usurping calls before a
  // run give one call with the second call's atoms.
  if (usurp) {
    for (Item& item : queue_state().items) {
      if (item.usurp && item.x == x && item.s == s && item.kind == kind) {
        item.atoms = std::move(atoms);
        item.extra = extra;
        item.fn = fn;
        return;
      }
    }
  }
  queue_state().items.push_back(Item{fn, x, s, std::move(atoms), extra, owner2, usurp, kind});
}

void drop_queued_for(void* x) {
  if (!x) return;
  // Removes every item whose x or owner2 is the object.
  drop_if([](const Item& item, void* obj) { return item.x == obj || item.owner2 == obj; }, x);
}

bool on_main_thread() { return std::this_thread::get_id() == queue_state().main_thread; }

}  // namespace tzhost_impl

using namespace tzhost_impl;

extern "C" {

void defer_low(void* ob, method fn, t_symbol* sym, long argc, t_atom* argv) {
  if (!fn) return;
  queue_call(run_deferred, ob, sym, argc, argv, reinterpret_cast<void*>(reinterpret_cast<Fn>(fn)), false, kDeferLow);
}

void defer(void* ob, method fn, t_symbol* sym, long argc, t_atom* argv) {
  if (!fn) return;
  // On the main thread the call runs at once; other threads queue it.
  if (on_main_thread()) {
    call_gimme(fn, ob, sym, argc, argv);
    return;
  }
  defer_low(ob, fn, sym, argc, argv);
}

t_qelem qelem_new(void* ob, method fn) { return new t_qelem_impl{ob, fn, false}; }

void qelem_set(t_qelem q) {
  if (!q) return;
  {
    std::lock_guard<std::mutex> guard(queue_state().lock);
    // A qelem that is already pending gets no second item.
    if (q->pending) return;
    q->pending = true;
  }
  queue_call(run_qelem, q->ob, nullptr, 0, nullptr, q, false, kQelem, q);
}

void qelem_unset(t_qelem q) {
  if (!q) return;
  // The queued run is removed before pending is cleared, so the next qelem_set queues again.
  drop_if([](const Item& item, void* qe) { return item.kind == kQelem && item.owner2 == qe; }, q);
  std::lock_guard<std::mutex> guard(queue_state().lock);
  q->pending = false;
}

void qelem_free(t_qelem q) {
  if (!q) return;
  qelem_unset(q);
  delete q;
}

long systhread_ismainthread(void) { return on_main_thread() ? 1 : 0; }

}  // extern "C"

namespace tzhost_api {

size_t run_low_priority_queue() {
  size_t ran = 0;
  // A call that keeps queueing itself would never let the queue empty.
  const size_t limit = 1000000;
  while (ran < limit) {
    Item item;
    {
      std::lock_guard<std::mutex> guard(queue_state().lock);
      if (queue_state().items.empty()) break;
      // The item is moved out and the lock released before the call, so the call may queue more.
      // Items run oldest first, and items queued during the pass run in the same pass.
      item = std::move(queue_state().items.front());
      queue_state().items.pop_front();
    }
    item.fn(item.x, item.s, static_cast<long>(item.atoms.size()), item.atoms.empty() ? nullptr : item.atoms.data(),
            item.extra);
    ++ran;
  }
  return ran;
}

size_t pending_low_priority() {
  std::lock_guard<std::mutex> guard(queue_state().lock);
  return queue_state().items.size();
}

void set_main_thread_here() {
  {
    std::lock_guard<std::mutex> guard(queue_state().lock);
    queue_state().main_thread = std::this_thread::get_id();
  }
  tzsim::clock::set_main_thread_here();
}

// The host's clock is the machine's: one time for the patch and the
// simulated runtimes.
int64_t host_clock_ms() { return static_cast<int64_t>(tzsim::clock::now_ms()); }

void advance_host_clock(int64_t milliseconds) {
  // Zero and negative amounts are ignored.
  if (milliseconds > 0) tzsim::clock::advance(static_cast<uint64_t>(milliseconds));
}

}  // namespace tzhost_api
