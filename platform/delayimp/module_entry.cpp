// Linked into a DLL as the C runtime's DLL start-up is: after the module's
// static initialisation, hands its DllMain to the loader, which runs it with
// the process-attach reason once the host has opened the module. A module
// without a DllMain of its own gets none, as with the runtime's default.
#include "tz_windows.h"
#include "tzsim/machine.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
    __attribute__((weak, visibility("hidden")));

namespace {

int run_module_entry(void* module, uint32_t reason, void* reserved) {
  return DllMain(static_cast<HINSTANCE>(module), reason, reserved);
}

struct ModuleEntry {
  ModuleEntry() {
    if (DllMain) tzsim::register_dll_entry(reinterpret_cast<const void*>(&run_module_entry), &run_module_entry);
  }
  ~ModuleEntry() { tzsim::unregister_dll_entry(reinterpret_cast<const void*>(&run_module_entry)); }
};

ModuleEntry g_module_entry;

}  // namespace
