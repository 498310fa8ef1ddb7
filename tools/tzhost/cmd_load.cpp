// `load`: places the external into the simulated machine, opens it, lets the
// loader run its module entry, then calls its exported `main` once.
#include <dlfcn.h>

#include <cstdio>

#include "commands.h"
#include "tzsim/machine.h"

namespace {

bool load(tzhost::Context& ctx, const std::vector<tzhost::Word>& args) {
  if (ctx.loaded) return true;
  std::string path = tzsim::install_external(ctx.external_path);
  if (path.empty()) {
    std::fprintf(stderr, "tzhost: cannot place %s in the machine\n", ctx.external_path.c_str());
    return false;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "tzhost: cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  tzsim::attach_registered_modules();
  auto entry = reinterpret_cast<int (*)()>(dlsym(handle, "main"));
  if (!entry) {
    std::fprintf(stderr, "tzhost: %s exports no main\n", path.c_str());
    return false;
  }
  ctx.external_handle = handle;
  ctx.loaded = true;
  entry();
  return true;
}

TZHOST_COMMAND("load", "load                      load the external and call its main", load, false);

}  // namespace
