// Control surface of the simulated Windows machine. Tests and tzhost set the
// machine through these calls; the external only ever sees the Windows API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tzsim {

struct FileVersion {
  uint16_t major = 0, minor = 0, build = 0, revision = 0;
};

// --- The machine's folders -------------------------------------------------
// The machine lives in a real folder: drive C: maps to it, and Unix paths
// outside it appear as Z:\... with backslashes.

// Makes `root` (created when missing) the machine's C: drive and writes the
// default healthy machine's files that are not there yet. Resets the
// in-memory state (power, processor, environment, loaded modules) to the
// defaults. Returns false when the folder cannot be made.
bool machine_open(const std::string& root);
bool machine_is_open();
const std::string& machine_root();

// Path conversions at the file-system boundary. Windows paths resolve
// case-insensitively against what exists; missing components keep their case.
std::string to_windows_path(const std::string& unix_path);
std::string to_unix_path(const std::string& windows_path_utf8);

// Where the default machine keeps things (Windows paths).
std::string system32_folder();       // C:\Windows\System32
std::string host_program_folder();   // folder of the host application
std::string external_folder();       // the external's package folder
std::string local_app_data_folder(); // per-user LocalAppData
std::string host_program_file();     // the host program: what GetModuleFileNameW(nullptr) names

// Places the external into the machine's external folder (a symbolic link
// to the built file) and returns the Unix path to load it from, so that the
// external finds itself, and its neighbours, inside the machine.
std::string install_external(const std::string& built_external_path);

// Writes a file that holds a fixed-file-info version block, the way a
// Windows binary carries its version. The version calls scan a file (its
// first 64 MiB) for the block: the signature 0xFEEF04BD, the structure
// version 0x00010000, then the file version words (major << 16 | minor,
// build << 16 | revision) and the rest of VS_FIXEDFILEINFO, little-endian.
// A stand-in binary carries its version by holding such a block as data.
// An existing file, or a link, at the path is replaced, never written through. `windows_path` may be a bare file name
// of a known runtime file ("Kinect20.dll", "Kinect20.Face.dll",
// "Kinect20.Face.x64.dll", "Kinect20.Face.x86.dll", "mssps.dll"), which puts
// it where the default machine keeps that file.
bool write_versioned_file(const std::string& windows_path, FileVersion v);
// A file with no version block at all.
bool write_unversioned_file(const std::string& windows_path);
// True when the file is gone afterwards (also when it was never there).
bool remove_file(const std::string& windows_path);
// Resolves the bare names above to their default Windows paths.
std::string runtime_file_path(const std::string& name);

// --- The face runtime ----------------------------------------------------------
// The default machine holds the built face runtime (the simulated
// Kinect20.Face.dll, beside the platform libraries) as its Kinect20.Face.dll
// when one was built, else a version fixture, and the face database folder
// "NuiDatabase" in the external's folder.
bool face_runtime_built();
// Places the built face runtime under a runtime name or Windows path
// (replacing whatever is there); false when none was built.
bool install_face_runtime(const std::string& name_or_path);
// Creates or removes the face database folder.
bool set_face_database(bool present);

// --- Clock -------------------------------------------------------------------
// Machine time moved so far, in milliseconds (tzsim/clock.h has the clock
// and its rule; GetTickCount reads it).
uint64_t slept_milliseconds();
// The machine's system time (GetSystemTimeAsFileTime): the real time plus
// what Sleep moved on, unless fixed here at a time in whole seconds since
// 1970-01-01 UTC, from which only Sleep moves it on. machine_open() returns
// to the real time.
void set_system_time(int64_t unix_seconds);
void clear_system_time();

// --- Environment -------------------------------------------------------------
void set_environment(const std::string& name, const std::string& value);
std::string get_environment(const std::string& name);  // "" when not set
void unset_environment(const std::string& name);

// --- Processor ---------------------------------------------------------------
// Overrides leaf 1 ECX bit 9 (SSSE3) of CPUID; real CPUID otherwise.
void set_cpu_ssse3(bool present);
// Overrides leaf 7 EBX bit 5 (AVX2) of CPUID. Turning it on where the real
// processor lacks AVX2 makes code that trusts it fault.
void set_cpu_avx2(bool present);
void clear_cpu_overrides();

// --- Power -------------------------------------------------------------------
void set_ac_line_status(uint8_t status);  // 0 battery, 1 mains, 255 unknown
void set_battery_saver(bool on);
void set_aoac(bool on);
void set_os_version(uint32_t major, uint32_t minor, uint32_t build);
void set_os_version_fails(bool fails);

// The four reads before the cautions: "accesscheck", "capabilities",
// "status", "scheme". A non-zero code makes that call fail with it.
bool set_power_call_failure(const std::string& call, uint32_t code);

// Power settings by name: "personality", "usbsuspend", "linkstate",
// "minprocessor", "maxprocessor", "intelgraphics", "nvidia1", "nvidia2".
enum class SettingMode { Value, Absent, Error };
bool set_power_setting(const std::string& name, SettingMode mode, uint32_t ac_value, uint32_t dc_value,
                       uint32_t error_code = 0);

// --- Loaded modules ----------------------------------------------------------
// Marks a system library ("wininet.dll", "winhttp.dll") loaded in the process
// or not; GetModuleHandleExA finds only loaded ones.
void set_system_module_loaded(const std::string& name, bool loaded);

// Called by the module-entry glue linked into a DLL: records the module that
// holds `address_in_module` and its entry point, and returns its handle.
using DllEntry = int (*)(void* module, uint32_t reason, void* reserved);
void* register_dll_entry(const void* address_in_module, DllEntry entry);
// Runs the entry of every registered module not yet attached, with the
// process-attach reason; the host's loader calls this after dlopen.
void attach_registered_modules();
// Forgets the registration of the module that holds the address (the glue
// calls this when its module is unloaded).
void unregister_dll_entry(const void* address_in_module);
// Why the last LoadLibrary of a shared object failed (dlerror's text).
std::string last_load_error();

// --- Allocation counters -----------------------------------------------------------
// Blocks handed out by the system for LocalFree (FormatMessageA's buffer,
// PowerGetActiveScheme's GUID, LocalAlloc) and not freed yet.
size_t localmem_outstanding();
// CoTaskMemAlloc blocks not yet given to CoTaskMemFree.
long cotaskmem_outstanding();
// CoInitializeEx calls not yet balanced by CoUninitialize on this thread.
int com_init_count();

}  // namespace tzsim
