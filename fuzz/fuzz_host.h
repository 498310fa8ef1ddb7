// What every fuzz target shares: one simulated machine and sensor for the
// process, the external's classes registered as at load, a quiet console,
// boxes made and sent messages the way a patch does, and the checks that a
// box left nothing behind.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "max/core.h"

namespace tzfuzz {

// Opens the machine in a temporary folder, resets the sensor, registers the
// classes and silences the console and the outlets. Once per process.
void start_host();

// Installs the recognisers as scripted ones (nothing to decode) and writes
// a small grammar "colours.grxml" into C:\grammars, on the host's search
// path. Returns the folder's Windows path.
std::string install_scripted_speech();

// A random atom of every type a patch sends: ints (edge values included),
// floats (NaN, infinities, huge and tiny values included) and symbols
// (empty, number-like, long, any bytes).
t_atom random_atom(FuzzedDataProvider& in);
std::vector<t_atom> random_atoms(FuzzedDataProvider& in, size_t max_count);

// A box of class tz.orvane made with the atoms as its arguments; null when
// creation failed.
t_object* new_box(std::vector<t_atom> args);
// Sends the message as a patch does, then runs the main thread's queue.
void send(t_object* box, const std::string& selector, std::vector<t_atom> args);
// Frees the box, runs the queue and aborts when the box left anything:
// sensor references, ledger problems, host threads, objects, memory blocks
// or registrations beyond what was there before the first box.
void free_box_and_check(t_object* box);
// A new box with speech on and the grammar file named, opened; null (the
// failed creation already checked) when creation failed.
t_object* open_speech_box(const std::string& grammar_file);

}  // namespace tzfuzz
