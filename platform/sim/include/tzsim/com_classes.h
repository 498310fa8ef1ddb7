// The machine's registered COM classes: CoCreateInstance looks a class up
// here. A runtime registers its classes when it is loaded, naming the file
// that must be on the machine for them to be registered there.
#pragma once

#include <string>

#include "tz_windows.h"

namespace tzsim {

using ComFactory = HRESULT (*)(REFIID riid, void** object);
// `runtime_file` is a runtime name ("mssps.dll") or a Windows path; while
// the machine lacks that file the class is not registered.
void register_com_class(const CLSID& clsid, ComFactory factory, const std::string& runtime_file);

}  // namespace tzsim
