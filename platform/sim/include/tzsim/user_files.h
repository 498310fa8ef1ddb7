// Per-user files of the simulated machine: the attributes and times that
// tests set on them, and whether the shell gives out the user's folder.
#pragma once

#include <cstdint>
#include <string>

namespace tzsim {

// Sets or clears FILE_ATTRIBUTE_READONLY of a file or folder (Windows path).
// The attribute is the file's owner-write permission bit: a file without it
// is read-only to the simulated Windows even for a user who could write it.
bool set_file_read_only(const std::string& windows_path, bool read_only);

// Sets a file's last-write time in whole seconds since 1970-01-01 UTC.
bool set_file_last_write_time(const std::string& windows_path, int64_t unix_seconds);

// When false, SHGetKnownFolderPath fails for the user's LocalAppData
// (default true; reset_user_settings() restores it).
void set_local_app_data_available(bool available);

}  // namespace tzsim
