// The host's scheduler thread as scripts use it (`every`): messages
// delivered to a box from a thread other than the main thread, on machine
// time. The box commands call these before a box goes.
#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "tz_max.h"

namespace tzhost {

// Stops (and waits for) every delivery to the box; all of them for null.
void stop_deliveries_to(t_object* box);

// From the box commands: the box of a script's number (null, with a message
// on stderr, when there is none) and script words as atoms.
t_object* box_by_number(const Word& w, const char* command);
std::vector<t_atom> words_to_atoms(const std::vector<Word>& words, size_t from);

}  // namespace tzhost
