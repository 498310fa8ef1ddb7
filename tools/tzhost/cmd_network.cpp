// `machine online 0|1` and `machine locale NAME`: the simulated machine's
// network connection and the user's locale.
#include <cstdio>

#include "machine_keys.h"
#include "tzsim/network.h"

namespace {

// Receives the words after `online` and accepts only the integer 0 or 1.
bool online(const std::vector<tzhost::Word>& args) {
  if (args.size() != 1 || args[0].kind != tzhost::Word::Int || (args[0].i != 0 && args[0].i != 1)) {
    std::fprintf(stderr, "tzhost: machine online takes 0 or 1\n");
    return false;
  }
  tzsim::set_online(args[0].i == 1);
  return true;
}

bool locale(const std::vector<tzhost::Word>& args) {
  if (args.size() > 1) {
    std::fprintf(stderr, "tzhost: machine locale takes one name (none: the call fails)\n");
    return false;
  }
  // With no name, an empty string is set, which the usage line describes as the call failing.
  tzsim::set_user_locale(args.empty() ? std::string() : args[0].text);
  return true;
}

TZHOST_MACHINE_KEY("online", "online 0|1        network connection off or on (default 1)", online);
TZHOST_MACHINE_KEY("locale", "locale [NAME]     user's default locale name (none: unavailable)", locale);

}  // namespace
