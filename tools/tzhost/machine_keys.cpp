#include "machine_keys.h"

#include <map>

namespace tzhost {

namespace {

struct MachineKey {
  std::string usage;
  MachineKeyFn fn;
};

// Built on first use: registrars in other files run during static
// initialisation, in no fixed order.
std::map<std::string, MachineKey>& keys() {
  static auto* k = new std::map<std::string, MachineKey>;
  return *k;
}

}  // namespace

void register_machine_key(const std::string& key, const std::string& usage, MachineKeyFn fn) {
  // The usage text prints after "machine "; a text that already starts with
  // the command's name would show it twice.
  const std::string command = "machine ";
  std::string text = usage.compare(0, command.size(), command) == 0 ? usage.substr(command.size()) : usage;
  keys()[key] = MachineKey{std::move(text), std::move(fn)};
}

const MachineKeyFn* find_machine_key(const std::string& key) {
  auto it = keys().find(key);
  return it == keys().end() ? nullptr : &it->second.fn;
}

std::vector<std::string> machine_key_usages() {
  std::vector<std::string> out;
  for (const auto& kv : keys()) out.push_back(kv.second.usage);
  return out;
}

}  // namespace tzhost
