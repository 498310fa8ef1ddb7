// Keys of the `machine` command that live outside its own file: each
// cmd_*.cpp can add `machine KEY ARGS...` settings for its part of the
// simulated machine with TZHOST_MACHINE_KEY.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands.h"

namespace tzhost {

// Gets the words after the key; returns false (after printing
// "tzhost: ..." on stderr) when they are not usable.
using MachineKeyFn = std::function<bool(const std::vector<Word>& args)>;

// `usage` is "KEY ARGS  description", printed after "machine ".
void register_machine_key(const std::string& key, const std::string& usage, MachineKeyFn fn);
// Null when no file registered the key.
const MachineKeyFn* find_machine_key(const std::string& key);
// "KEY ARGS  description" lines of the registered keys, for usage texts.
std::vector<std::string> machine_key_usages();

struct MachineKeyRegistrar {
  MachineKeyRegistrar(const std::string& key, const std::string& usage, MachineKeyFn fn) {
    register_machine_key(key, usage, std::move(fn));
  }
};

}  // namespace tzhost

#define TZHOST_MACHINE_KEY(key, usage, fn) \
  static ::tzhost::MachineKeyRegistrar TZHOST_CAT(tzhost_machine_key_, __LINE__)(key, usage, fn)
