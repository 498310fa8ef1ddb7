// Other commands' view of outlet traffic: each observer sees every message
// a box sends, after it is printed, with the box's number and the box.
#pragma once

#include <functional>

#include "tz_max.h"

namespace tzhost {

using OutletObserver = std::function<void(int box, t_object* owner, long outlet, t_symbol* s, long argc, const t_atom* argv)>;

void add_outlet_observer(OutletObserver observer);
// Called by the outlet printer.
void notify_outlet_observers(int box, t_object* owner, long outlet, t_symbol* s, long argc, const t_atom* argv);

}  // namespace tzhost
