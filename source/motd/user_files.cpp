/*
 * Finds, reads, writes and deletes the external's JSON files in the user's LocalAppData subfolder,
 * and turns failures into timestamped errors. user_data_path builds a full path from a file name.
 * read_json_file reads raw bytes in 8 KiB blocks up to a size limit and cuts them to their valid
 * UTF-8 prefix. write_json_file first creates each missing folder on the way to the file, using
 * the path helpers that split a wide path into its root and components, then writes the compact
 * serialization. Paths in messages go through path_for_message, so a path that cannot be converted
 * cannot throw again.
 */
#include "motd/user_files.h"

#include <cpprest/json.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <type_traits>

#include "motd/utf8_text.h"
#include "tz_windows.h"

// Because string_t is std::string, to_string_t hands the checked UTF-8 bytes over without
// converting them.
static_assert(std::is_same<utility::string_t, std::string>::value,
              "read_json_file hands over the JSON library's own string type");

namespace {

const char16_t kUserDataSubfolder[] = u"\\Velmarin\\tz.orvane\\";

struct UserFileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using UserFilePtr = std::unique_ptr<FILE, UserFileCloser>;

struct KnownFolderFree {
  void operator()(char16_t* p) const { CoTaskMemFree(p); }
};

bool is_path_separator(char16_t c) { return c == u'\\' || c == u'/'; }

// Length of the root ("C:\", "C:", "\\server\", "\"), which no folder
// operation removes.
size_t path_root_length(const std::u16string& p) {
  // "C:\x" gives 3 and "C:x" gives 2; for "\\srv\share" the root runs through the separator after
  // the server name, giving 6.
  if (p.size() >= 2 && p[1] == u':') return (p.size() >= 3 && is_path_separator(p[2])) ? 3 : 2;
  if (p.size() >= 2 && is_path_separator(p[0]) && is_path_separator(p[1])) {
    size_t end = 2;
    while (end < p.size() && !is_path_separator(p[end])) ++end;
    return end < p.size() ? end + 1 : end;
  }
  if (!p.empty() && is_path_separator(p[0])) return 1;
  return 0;
}

// The path without its last component and the separators before it; the
// root stays.
std::u16string path_parent_folder(const std::u16string& p) {
  size_t root = path_root_length(p);
  size_t last = p.find_last_of(u"\\/");
  // With no separator past the root, the parent is the root: "C:\b.json" has its separator at 2,
  // inside a root of 3, so the result is "C:\".
  if (last == std::u16string::npos || last < root) return p.substr(0, root);
  size_t end = last;
  while (end > root && is_path_separator(p[end - 1])) --end;
  return p.substr(0, end);
}

bool is_existing_folder(const std::u16string& p) {
  DWORD a = GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string path_for_message(const std::u16string& p) {
  try {
    return utility::conversions::utf16_to_utf8(p);
  } catch (const std::exception&) {
    return "(unreadable path)";
  }
}

// Creates `folder` and every missing folder above it.
void create_user_folders(const std::u16string& folder) {
  if (folder.empty()) throw std::runtime_error("cannot create a folder for a path without one");
  size_t root = path_root_length(folder);
  size_t pos = root;
  // Each pass takes the prefix up to the next separator, so "C:\a\b" tries "C:\a" and then
  // "C:\a\b". Empty components from doubled separators fail next > pos and are skipped. The loop
  // ends when pos reaches size + 1.
  while (pos <= folder.size()) {
    size_t next = folder.find_first_of(u"\\/", pos);
    if (next == std::u16string::npos) next = folder.size();
    if (next > pos) {
      std::u16string step = folder.substr(0, next);
      if (!is_existing_folder(step) && !CreateDirectoryW(step.c_str(), nullptr)) {
        DWORD error = GetLastError();
        // Another process may create the folder between the check and the call; that counts only
        // if the result really is a folder.
        if (!(error == ERROR_ALREADY_EXISTS && is_existing_folder(step)))
          throw std::runtime_error("cannot create the folder " + path_for_message(step) + ": error " + std::to_string(error));
      }
    }
    pos = next + 1;
  }
  // A path that is only a root creates nothing in the loop, so it must already exist.
  if (!is_existing_folder(folder)) throw std::runtime_error("cannot create the folder " + path_for_message(folder));
}

}  // namespace

std::u16string user_data_path(std::u16string name) {
  std::u16string result;
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  // The shell's buffer is freed with CoTaskMemFree on every exit, failed calls included.
  std::unique_ptr<char16_t, KnownFolderFree> folder(raw);
  if (FAILED(hr) || !folder) return result;
  result = folder.get();
  result += kUserDataSubfolder;
  result += name;
  return result;
}

// A limit of SIZE_MAX - 1 means the size check never stops a read in practice.
std::string read_json_file(const std::u16string& path) { return read_json_file(path, SIZE_MAX - 1); }

std::string read_json_file(const std::u16string& path, size_t max_bytes) {
  // Binary mode keeps the bytes as stored, with no CRLF translation.
  UserFilePtr file(_wfopen(path.c_str(), u"rb"));
  // A file that cannot be opened, a missing one included, is not an error here.
  if (!file) return std::string();
  try {
    std::string bytes;
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
      bytes.append(buffer, n);
      // Reading stops once the file shows itself too long (a file that
      // grows, or one without an end).
      if (bytes.size() > max_bytes)
        throw std::runtime_error("the file is larger than " + std::to_string(max_bytes) + " bytes");
    }
    if (std::ferror(file.get())) throw std::runtime_error(std::strerror(errno));
    // A strict converter stops at the first invalid sequence.
    bytes.resize(valid_utf8_prefix(bytes));
    return utility::conversions::to_string_t(std::move(bytes));
  } catch (const std::exception& e) {
    throw timestamped_error("Unable to load " + path_for_message(path) + " " + e.what());
  }
}

bool write_json_file(const std::u16string& path, const web::json::value& value) {
  try {
    create_user_folders(path_parent_folder(path));
    std::string text = utility::conversions::to_utf8string(value.serialize());
    UserFilePtr file(_wfopen(path.c_str(), u"wb"));
    if (!file) {
      // The file that could not be opened is removed, read-only or not, and false is still
      // returned so the caller does not count it as saved.
      force_delete_file(path);
      return false;
    }
    // Like a stream's write and close, a failure after the open goes
    // unreported.
    std::fwrite(text.data(), 1, text.size(), file.get());
    return true;
  } catch (const std::exception& e) {
    throw timestamped_error("Unable to save " + path_for_message(path) + " " + e.what());
  }
}

bool force_delete_file(const std::u16string& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // A missing file reads as all bits set, read-only included, and then fails
  // here.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    if (!SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) return false;
  }
  return DeleteFileW(path.c_str()) != FALSE;
}

std::runtime_error timestamped_error(const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // 21 bytes hold the 20 characters of "YYYY-MM-DDTHH:MM:SSZ" plus the terminator. If the stamp
  // does not fit, for example with a five-digit year, strftime returns 0 and the message ends in a
  // bare blank.
  char stamp[21];
  size_t n = std::strftime(stamp, sizeof stamp, "%FT%TZ", &utc);
  return std::runtime_error(message + " " + std::string(stamp, n));
}
