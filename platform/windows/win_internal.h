// Internals shared by the files of platform/windows.
#pragma once

#include <string>

#include "../sim/sim_internal.h"
#include "tz_windows.h"

namespace tzwin {

// The Windows path of a loaded module; false when the handle is not one.
bool module_windows_path(HMODULE module, std::string& windows_path);

}  // namespace tzwin
