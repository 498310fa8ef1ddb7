// `every MS N MESSAGE ARGS...`: the host's scheduler thread. A thread of its
// own sends the message to box N every MS milliseconds of machine time (the
// first after MS), as the host's scheduler delivers `bang` from a metro,
// while the script goes on on the main thread. Messages the host defers to
// its main thread are queued and run there. `every off [N]` stops all
// deliveries (or those to box N) and waits for one in progress; `free N`
// and the end of the script stop those to the box first.
#include <atomic>
#include <cstdio>
#include <list>
#include <memory>
#include <thread>

#include "scheduler.h"
#include "tz_host_control.h"

#if __has_include("tzsim/clock.h")
#include "tzsim/clock.h"
#define TZHOST_MACHINE_TIME 1
#endif

namespace {

#ifdef TZHOST_MACHINE_TIME

struct Delivery {
  t_object* box = nullptr;
  t_symbol* selector = nullptr;
  std::vector<t_atom> args;
  uint64_t period = 0;
  uint64_t ticket = 0;  // the scheduler thread's turn (tzsim/clock.h)
  std::atomic<bool> stop{false};
  std::thread thread;
};

std::list<std::unique_ptr<Delivery>>& deliveries() {
  static auto* list = new std::list<std::unique_ptr<Delivery>>;
  return *list;
}

// The scheduler thread: idle (for machine time) until the next due time,
// then delivers. A registered worker, so `wait` lets it run at each step.
void deliver(Delivery* d, uint64_t ticket, uint64_t first_due) {
  tzsim::clock::WorkerScope worker(tzsim::clock::kAdopt, ticket, tzsim::clock::Group::Scheduler);
  uint64_t due = first_due;
  while (!tzsim::clock::wait_until([d] { return d->stop.load(); }, due)) {
    std::vector<t_atom> args = d->args;
    tzhost_api::box_message(d->box, d->selector, static_cast<long>(args.size()), args.empty() ? nullptr : args.data());
    due += d->period;
  }
}

void stop(Delivery& d) {
  d.stop.store(true);
  tzsim::clock::notify();
  if (!d.thread.joinable()) return;
  tzsim::clock::wait_worker_ended(d.ticket);
  d.thread.join();
}

bool every(tzhost::Context&, const std::vector<tzhost::Word>& args) {
  if (!args.empty() && args[0].text == "off") {
    t_object* box = nullptr;
    if (args.size() > 1 && !(box = tzhost::box_by_number(args[1], "every off"))) return false;
    tzhost::stop_deliveries_to(box);
    return true;
  }
  if (args.size() < 3 || args[0].kind != tzhost::Word::Int || args[0].i < 1 || args[0].i > 86400000) {
    std::fprintf(stderr, "tzhost: usage: every MS N MESSAGE ARGS... | every off [N]\n");
    return false;
  }
  t_object* box = tzhost::box_by_number(args[1], "every");
  if (!box) return false;
  auto d = std::make_unique<Delivery>();
  d->box = box;
  d->selector = gensym(args[2].text.c_str());
  d->args = tzhost::words_to_atoms(args, 3);
  d->period = static_cast<uint64_t>(args[0].i);
  d->ticket = tzsim::clock::expect_worker();
  try {
    d->thread = std::thread(deliver, d.get(), d->ticket, tzsim::clock::now_ms() + d->period);
  } catch (const std::exception&) {
    tzsim::clock::unexpect_worker();
    std::fprintf(stderr, "tzhost: every: cannot start the scheduler thread\n");
    return false;
  }
  deliveries().push_back(std::move(d));
  return true;
}

TZHOST_COMMAND("every",
               "every MS N MESSAGE ARGS... send MESSAGE to box N every MS ms of machine time from the scheduler "
               "thread; every off [N] stops",
               every, false);

#endif

}  // namespace

namespace tzhost {

void stop_deliveries_to(t_object* box) {
#ifdef TZHOST_MACHINE_TIME
  auto& list = deliveries();
  for (auto it = list.begin(); it != list.end();) {
    if (!box || (*it)->box == box) {
      stop(**it);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
#else
  (void)box;
#endif
}

}  // namespace tzhost
