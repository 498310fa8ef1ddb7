// `host`: what the simulated host holds, so that a script can check that
// an operation left nothing behind.
#include <cstdio>

#include "commands.h"
#include "tz_host_control.h"

namespace {

bool host(tzhost::Context&, const std::vector<tzhost::Word>& args) {
  if (args.size() == 1 && args[0].text == "threads") {
    // Host threads started and not yet joined: a closed box leaves none.
    std::printf("host: threads %zu\n", tzhost_api::unjoined_host_thread_count());
    std::fflush(stdout);
    return true;
  }
  if (!args.empty()) {
    std::fprintf(stderr, "tzhost: usage: host [threads]\n");
    return false;
  }
  std::printf("host: objects %zu blocks %zu registered %zu\n", tzhost_api::live_object_count(),
              tzhost_api::live_host_block_count(), tzhost_api::registered_object_count());
  std::fflush(stdout);
  return true;
}

TZHOST_COMMAND("host",
               "host [threads]            print the host's live objects, memory blocks and registered names "
               "(threads: its unjoined threads)",
               host, false);

}  // namespace
