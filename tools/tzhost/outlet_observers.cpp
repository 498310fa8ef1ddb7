/*
 * Every observer added is kept in one process-wide list behind a mutex; notify_outlet_observers
 * calls a copy taken under the lock, so observers run without it held, may add observers
 * themselves, and only see newly added ones from the next message.
 */
#include "outlet_observers.h"

#include <mutex>
#include <vector>

namespace tzhost {

namespace {

struct Observers {
  std::mutex lock;
  std::vector<OutletObserver> list;
};

Observers& observers() {
  static Observers* o = new Observers;
  return *o;
}

}  // namespace

void add_outlet_observer(OutletObserver observer) {
  std::lock_guard<std::mutex> guard(observers().lock);
  observers().list.push_back(std::move(observer));
}

void notify_outlet_observers(int box, t_object* owner, long outlet, t_symbol* s, long argc, const t_atom* argv) {
  std::vector<OutletObserver> list;
  {
    std::lock_guard<std::mutex> guard(observers().lock);
    list = observers().list;
  }
  for (const OutletObserver& o : list) o(box, owner, outlet, s, argc, argv);
}

}  // namespace tzhost
