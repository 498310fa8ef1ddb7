// The library loader. A module handle points at a module record; records are
// kept for the life of the process (a module loaded again gets its old
// record back), so a stale handle is refused rather than mistaken for a new
// module. A file is "mapped" by recording it; its code is opened with dlopen
// only when it is a real shared object loaded for execution (other files,
// such as version fixtures, load as DLLs without code). Module entries
// registered by the glue linked into a DLL run once, after the host's dlopen.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "win_internal.h"

namespace {

using tzsim::detail::iequals;
using tzsim::detail::windows_base_name;

struct Module {
  std::string unix_path;            // the file; empty for system modules and the program
  std::string system_windows_path;  // system modules only
  int refs = 0;                     // 0: not loaded
  void* dl = nullptr;               // dlopen handle when its code is open
  bool program = false;             // the host program itself
  bool pinned = false;              // loaded by the process, not by a call: never unloaded by FreeLibrary
  bool opening = false;             // LoadLibrary is opening its code right now
};

struct Registration {
  Module* module;
  tzsim::DllEntry entry;
  const void* base;
  bool attached;
};

struct Loader {
  std::mutex lock;
  std::list<Module> modules;
  std::vector<Registration> registrations;
  bool dll_directory_set = false;
  std::string dll_directory;  // UTF-8 Windows path
  std::string last_error_text;
};

const char* const kSystemModules[] = {"wininet.dll", "winhttp.dll"};

void reset_system_modules(Loader& l) {
  for (Module& m : l.modules) {
    if (m.system_windows_path.empty()) continue;
    // The external imports WinINet, so it is in the process from the start.
    m.pinned = iequals(windows_base_name(m.system_windows_path), "wininet.dll");
    m.refs = m.pinned ? 1 : 0;
  }
}

Loader& loader() {
  static Loader* l = [] {
    auto* made = new Loader;
    Module program;
    program.program = true;
    program.refs = 1;
    program.pinned = true;
    made->modules.push_back(program);
    for (const char* name : kSystemModules) {
      Module m;
      m.system_windows_path = "C:\\Windows\\System32\\" + std::string(name);
      made->modules.push_back(m);
    }
    reset_system_modules(*made);
    return made;
  }();
  return *l;
}

std::string windows_path_of(const Module& m) {
  if (m.program) return tzsim::host_program_file();
  if (!m.system_windows_path.empty()) return m.system_windows_path;
  return tzsim::to_windows_path(m.unix_path);
}

Module* live_module(Loader& l, HMODULE handle) {
  for (Module& m : l.modules)
    if (reinterpret_cast<HMODULE>(&m) == handle) return m.refs > 0 ? &m : nullptr;
  return nullptr;
}

Module* find_by_unix_path(Loader& l, const std::string& unix_path) {
  for (Module& m : l.modules)
    if (!m.unix_path.empty() && m.unix_path == unix_path) return &m;
  return nullptr;
}

Module* find_system(Loader& l, const std::string& name) {
  for (Module& m : l.modules)
    if (!m.system_windows_path.empty() && iequals(windows_base_name(m.system_windows_path), name)) return &m;
  return nullptr;
}

Module* find_loaded_by_name(Loader& l, const std::string& name) {
  for (Module& m : l.modules)
    if (m.refs > 0 && iequals(windows_base_name(windows_path_of(m)), name)) return &m;
  return nullptr;
}

HMODULE handle_of(Module* m) { return reinterpret_cast<HMODULE>(m); }

bool has_folder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

// A module name as the loader takes it: without an extension ".dll" is
// added; a trailing dot says "no extension".
std::string module_name(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  std::string base = windows_base_name(name);
  if (base.empty()) return name;
  if (base.back() == '.') name.pop_back();
  else if (base.find('.') == std::string::npos) name += ".dll";
  return name;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_shared_object(const std::string& path) {
  unsigned char magic[4] = {0, 0, 0, 0};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  size_t got = std::fread(magic, 1, 4, f);
  std::fclose(f);
  return got == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::string search(const std::string& name, bool dll_directory_set, const std::string& dll_directory) {
  if (has_folder(name)) {
    std::string path = tzsim::to_unix_path(name);
    return is_regular_file(path) ? path : std::string();
  }
  std::vector<std::string> folders;
  if (dll_directory_set && !dll_directory.empty()) folders.push_back(dll_directory);
  folders.push_back(tzsim::host_program_folder());
  folders.push_back(tzsim::system32_folder());
  for (const std::string& folder : folders) {
    std::string path = tzsim::to_unix_path(folder + "\\" + name);
    if (is_regular_file(path)) return path;
  }
  return std::string();
}

std::string absolute_unix_path(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[PATH_MAX];
  if (path.empty()) {
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    return buf;
  }
  return std::string(getcwd(buf, sizeof buf) ? buf : "") + "/" + path;
}

void copy_out(const std::u16string& text, LPWSTR buffer, DWORD size) {
  DWORD n = static_cast<DWORD>(std::min<size_t>(text.size(), size - 1));
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = 0;
}

}  // namespace

namespace tzsim {

namespace detail {

void reset_loader() {
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.lock);
  l.dll_directory_set = false;
  l.dll_directory.clear();
  for (Module& m : l.modules)
    if (!m.pinned && m.system_windows_path.empty()) m.refs = 0;
  reset_system_modules(l);
}

std::string search_dll_file(const std::string& windows_name) {
  Loader& l = loader();
  bool set;
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(l.lock);
    set = l.dll_directory_set;
    folder = l.dll_directory;
  }
  return search(windows_name, set, folder);
}

}  // namespace detail

void set_system_module_loaded(const std::string& name, bool loaded) {
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.lock);
  std::string n = module_name(name);
  Module* m = find_system(l, n);
  if (!m) {
    Module made;
    made.system_windows_path = system32_folder() + "\\" + n;
    l.modules.push_back(made);
    m = &l.modules.back();
  }
  if (loaded && !m->pinned) {
    m->pinned = true;
    ++m->refs;
  } else if (!loaded && m->pinned) {
    m->pinned = false;
    --m->refs;
  }
}

void* register_dll_entry(const void* address_in_module, DllEntry entry) {
  Dl_info info;
  if (!address_in_module || !dladdr(address_in_module, &info)) return nullptr;
  std::string path = absolute_unix_path(info.dli_fname ? info.dli_fname : "");
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.lock);
  for (const Registration& r : l.registrations)
    if (r.base == info.dli_fbase) return r.module;
  Module* m = find_by_unix_path(l, path);
  if (!m) {
    Module made;
    made.unix_path = path;
    l.modules.push_back(made);
    m = &l.modules.back();
  }
  if (m->refs == 0 && !m->opening) {
    // Opened by the host, not by a call: the process holds it.
    m->refs = 1;
    m->pinned = true;
  }
  l.registrations.push_back({m, entry, info.dli_fbase, false});
  return m;
}

void unregister_dll_entry(const void* address_in_module) {
  Dl_info info;
  if (!address_in_module || !dladdr(address_in_module, &info)) return;
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.lock);
  for (size_t i = 0; i < l.registrations.size();) {
    if (l.registrations[i].base == info.dli_fbase) {
      Module* m = l.registrations[i].module;
      if (m->pinned) {
        m->pinned = false;
        m->refs = 0;
      }
      l.registrations.erase(l.registrations.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void attach_registered_modules() {
  std::vector<Registration> pending;
  Loader& l = loader();
  {
    std::lock_guard<std::mutex> lock(l.lock);
    for (Registration& r : l.registrations) {
      if (r.attached) continue;
      r.attached = true;
      pending.push_back(r);
    }
  }
  // Entries call back into the loader (their own file name), so they run
  // without the lock.
  for (const Registration& r : pending) r.entry(r.module, DLL_PROCESS_ATTACH, nullptr);
}

std::string last_load_error() {
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.lock);
  return l.last_error_text;
}

}  // namespace tzsim

namespace tzwin {

bool module_windows_path(HMODULE module, std::string& windows_path) {
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.lock);
  Module* m = module ? live_module(l, module) : &l.modules.front();
  if (!m) return false;
  windows_path = windows_path_of(*m);
  return true;
}

}  // namespace tzwin

extern "C" {

BOOL DisableThreadLibraryCalls(HMODULE module) { return TRUE; }

BOOL SetDllDirectoryW(LPCWSTR path) {
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.lock);
  l.dll_directory_set = path != nullptr;
  l.dll_directory = tzsim::detail::to_utf8(path);
  return TRUE;
}

DWORD GetDllDirectoryW(DWORD length, LPWSTR buffer) {
  Loader& l = loader();
  std::u16string folder;
  {
    std::lock_guard<std::mutex> lock(l.lock);
    if (l.dll_directory_set) folder = tzsim::detail::to_utf16(l.dll_directory);
  }
  if (folder.size() + 1 > length) {
    if (folder.empty()) return 0;
    return static_cast<DWORD>(folder.size() + 1);
  }
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  copy_out(folder, buffer, length);
  return static_cast<DWORD>(folder.size());
}

HMODULE LoadLibraryExW(LPCWSTR filename, HANDLE reserved, DWORD flags) {
  if (!filename || !*filename || reserved) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool for_code = (flags & (DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE)) == 0;
  const std::string name = module_name(tzsim::detail::to_utf8(filename));
  Loader& l = loader();
  Module* m = nullptr;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(l.lock);
    if (!has_folder(name)) {
      // System libraries always come from System32, and a module already
      // loaded under the same name is used again, wherever it came from.
      if (Module* sys = find_system(l, name)) {
        ++sys->refs;
        return handle_of(sys);
      }
      m = find_loaded_by_name(l, name);
    }
    if (!m) {
      path = search(name, l.dll_directory_set, l.dll_directory);
      if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
      }
      m = find_by_unix_path(l, path);
      if (!m) {
        Module made;
        made.unix_path = path;
        l.modules.push_back(made);
        m = &l.modules.back();
      }
    }
    // Modules the process holds (the program, system libraries, modules the
    // host opened) are loaded already.
    if (!for_code || m->dl || m->pinned || m->program || !m->system_windows_path.empty()) {
      ++m->refs;
      return handle_of(m);
    }
    path = m->unix_path;
    m->opening = true;
  }

  // Code is wanted and not open yet: a shared object is opened. Any other
  // file (a version fixture) stands for a DLL without code: it loads, and
  // GetProcAddress finds nothing in it.
  void* dl = nullptr;
  if (is_shared_object(path)) {
    dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
      const char* why = dlerror();
      std::lock_guard<std::mutex> lock(l.lock);
      m->opening = false;
      l.last_error_text = why ? why : "dlopen failed";
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  void* spare = nullptr;
  {
    std::lock_guard<std::mutex> lock(l.lock);
    m->opening = false;
    if (m->dl) spare = dl;  // opened meanwhile by another thread: one handle is enough
    else m->dl = dl;
    ++m->refs;
  }
  if (spare) dlclose(spare);
  tzsim::attach_registered_modules();
  return handle_of(m);
}

HMODULE LoadLibraryW(LPCWSTR filename) { return LoadLibraryExW(filename, nullptr, 0); }

HMODULE LoadLibraryA(LPCSTR filename) {
  if (!filename) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string wide = tzsim::detail::to_utf16(filename);
  return LoadLibraryExW(wide.c_str(), nullptr, 0);
}

BOOL FreeLibrary(HMODULE module) {
  Loader& l = loader();
  void* dl = nullptr;
  {
    std::lock_guard<std::mutex> lock(l.lock);
    Module* m = live_module(l, module);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The process's own reference is never given back by a call.
    if (m->pinned && m->refs == 1) return TRUE;
    if (--m->refs == 0 && m->dl) {
      dl = m->dl;
      m->dl = nullptr;
    }
  }
  if (dl) dlclose(dl);
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR filename, DWORD size) {
  std::string path;
  if (!tzwin::module_windows_path(module, path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!filename || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::u16string wide = tzsim::detail::to_utf16(path);
  copy_out(wide, filename, size);
  if (wide.size() + 1 > size) {
    // Truncated, terminated, and the whole buffer reported, as Windows does.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return static_cast<DWORD>(wide.size());
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  Dl_info info{};
  std::string address_file;
  const bool from_address = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0;
  if (from_address) {
    if (!name || !dladdr(name, &info)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    address_file = absolute_unix_path(info.dli_fname ? info.dli_fname : "");
  }
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.lock);
  Module* found = nullptr;
  if (from_address) {
    for (const Registration& r : l.registrations)
      if (r.base == info.dli_fbase && r.module->refs > 0) found = r.module;
    if (!found)
      if (Module* m = find_by_unix_path(l, address_file))
        if (m->refs > 0 && m->dl) found = m;
  } else if (!name) {
    found = &l.modules.front();
  } else {
    std::string n = module_name(name);
    if (!has_folder(n)) {
      found = find_loaded_by_name(l, n);
    } else {
      std::string path = tzsim::to_unix_path(n);
      for (Module& m : l.modules)
        if (m.refs > 0 && ((!m.unix_path.empty() && m.unix_path == path) || iequals(windows_path_of(m), n)))
          found = &m;
    }
  }
  if (!found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && !found->program) ++found->refs;
  *module = handle_of(found);
  return TRUE;
}

void* GetProcAddress(HMODULE module, LPCSTR name) {
  Loader& l = loader();
  void* dl = nullptr;
  {
    std::lock_guard<std::mutex> lock(l.lock);
    Module* m = live_module(l, module);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    dl = m->dl;
  }
  // Names below 0x10000 are ordinals, which shared objects do not have.
  if (!dl || reinterpret_cast<uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* proc = dlsym(dl, name);
  if (!proc) SetLastError(ERROR_PROC_NOT_FOUND);
  return proc;
}

}  // extern "C"
