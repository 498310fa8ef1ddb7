#include "motd/motd.h"

#include <cstdint>
#include <mutex>

#include "motd/motd_reply.h"
#include "motd/motd_settings.h"
#include "motd/server_request_options.h"
#include "motd/user_files.h"
#include "tz_windows.h"

namespace {

const int64_t kMotdCacheLifetimeSeconds = 86400;
// A cache larger than this is not the server's reply (which is refused over
// the same size): it is not read.
const uint64_t kMaxMotdCacheBytes = kMaxReplyBytes;
const int64_t kSecondsFrom1601To1970 = 11644473600LL;

// Serialises fetches within the process; held for a whole fetch, network
// waits included. Built during static initialisation, destroyed at unload.
std::mutex& init_motd_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::mutex& g_motdMutex = init_motd_mutex();

// Set once a list was taken from the cache or a valid reply.
bool g_motdFetched = false;

// Seconds since 1970 of a last-write time in 100 ns units since 1601.
int64_t unix_seconds_of(const FILETIME& t) {
  uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000u) - kSecondsFrom1601To1970;
}

int64_t now_unix_seconds() {
  FILETIME now = {};
  GetSystemTimeAsFileTime(&now);
  return unix_seconds_of(now);
}

// A usable cache's messages: a regular file of at most kMaxMotdCacheBytes
// holding an object with a "messages" array; false otherwise. A folder, a
// device or anything else that is not a plain file is never opened.
bool read_motd_cache(const std::u16string& path, const WIN32_FILE_ATTRIBUTE_DATA& info,
                     std::vector<MotdMessage>& list) {
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > kMaxMotdCacheBytes) return false;
  std::string text;
  try {
    text = read_json_file(path, kMaxMotdCacheBytes);
  } catch (const std::exception&) {
    return false;
  }
  return read_cached_motd_messages(text, list);
}

bool machine_is_online(const std::u16string& base_url) {
  DWORD flags = 0;
  if (!InternetGetConnectedState(&flags, 0)) return false;
  return InternetCheckConnectionW(base_url.c_str(), FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
}

std::vector<MotdMessage> fetch_motd_locked() {
  if (g_motdFetched) return {};
  MotdServerSettings settings;
  if (!read_motd_server_settings(settings)) return {};

  std::vector<MotdMessage> list;
  bool cached = false;
  const std::u16string path = user_data_path(u"motd.txt");

  WIN32_FILE_ATTRIBUTE_DATA info = {};
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) {
    // A last-write time in the future counts as fresh.
    if (now_unix_seconds() < unix_seconds_of(info.ftLastWriteTime) + kMotdCacheLifetimeSeconds)
      cached = read_motd_cache(path, info, list);
    // Stale or unusable: gone before the online test.
    if (!cached) force_delete_file(path);
  }

  if (!cached) {
    if (!machine_is_online(settings.base_url_utf16)) return {};
    if (!request_motd_messages(path, list)) return {};
  }
  g_motdFetched = true;
  return list;
}

}  // namespace

std::vector<MotdMessage> fetch_motd_messages() {
  try {
    std::lock_guard<std::mutex> lock(g_motdMutex);
    return fetch_motd_locked();
  } catch (...) {
    return {};
  }
}

void post_motd_messages(t_object* x) {
  try {
    for (const MotdMessage& m : fetch_motd_messages()) {
      switch (m.type) {
        case 1:
          object_post(x, "%s", m.text.c_str());
          break;
        case 2:
          object_warn(x, "%s", m.text.c_str());
          break;
        case 3:
          object_error(x, "%s", m.text.c_str());
          break;
        case 4:
          object_error_obtrusive(x, "%s", m.text.c_str());
          break;
        default:
          break;
      }
    }
  } catch (...) {
  }
}

void forget_motd_fetch() {
  std::lock_guard<std::mutex> lock(g_motdMutex);
  g_motdFetched = false;
}
