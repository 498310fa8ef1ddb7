// Files in the user's own data folder for the external:
// LocalAppData\Velmarin\tz.orvane\. Paths are Windows wide paths; contents
// are UTF-8 without a byte-order mark.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

// The JSON library's value type, declared only: its header is costly to
// compile, and only the writers of JSON files need it (they include
// <cpprest/json.h> themselves).
namespace web {
namespace json {
class value;
}  // namespace json
}  // namespace web

// The folder + `name`, or "" when the user's LocalAppData cannot be had.
// Creates nothing.
std::u16string user_data_path(std::u16string name);

// The file's whole text, cut before the first bytes that are not valid
// UTF-8 (a byte-order mark is kept, not skipped). "" when the file cannot be
// opened. Throws timestamped_error("Unable to load ...") when reading fails.
// The text is the JSON library's string type here (UTF-8 std::string).
std::string read_json_file(const std::u16string& path);
// The same, throwing timestamped_error once more than `max_bytes` were read.
std::string read_json_file(const std::u16string& path, size_t max_bytes);

// Writes the value's compact form, creating the missing folders. False when
// the file cannot be opened for writing (the file is then force-deleted).
// Throws timestamped_error("Unable to save ...") when the folder cannot be
// made or writing fails in another way.
bool write_json_file(const std::u16string& path, const web::json::value& value);

// Deletes the file, clearing its read-only attribute first. False when
// either step fails (also for a missing file).
bool force_delete_file(const std::u16string& path);

// The message, one blank and the current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::runtime_error timestamped_error(const std::string& message);
