#include "motd/motd.h"

#include <climits>
#include <cmath>
#include <mutex>

#include "motd/motd_request.h"
#include "motd/motd_settings.h"
#include "motd/server_request.h"
#include "motd/user_files.h"
#include "motd/utf8_text.h"
#include "tz_windows.h"

namespace {

const int64_t kCacheLifetimeSeconds = 86400;
// A cache larger than this is not the server's reply (which is refused over
// the same size): it is not read.
const uint64_t kMaxCacheBytes = kMaxReplyBytes;
const int64_t kSecondsFrom1601To1970 = 11644473600LL;
const uint32_t kRequestRetries = 2;

using web::json::value;

utility::string_t key(const char* name) { return utility::conversions::to_string_t(name); }

// Serialises fetches within the process; held for a whole fetch, network
// waits included. Built during static initialisation, destroyed at unload.
std::mutex& init_motd_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::mutex& g_motdMutex = init_motd_mutex();

// Set once a list was taken from the cache or a valid reply.
bool g_motdFetched = false;

bool has_messages_array(const value& json) {
  if (!json.is_object()) return false;
  const web::json::object& object = json.as_object();
  auto it = object.find(key("messages"));
  return it != object.end() && it->second.is_array();
}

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

// A usable cache: a regular file of at most kMaxCacheBytes holding an
// object with a "messages" array; null otherwise. A folder, a device or
// anything else that is not a plain file is never opened.
value read_cache(const std::u16string& path, const WIN32_FILE_ATTRIBUTE_DATA& info) {
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return value();
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > kMaxCacheBytes) return value();
  try {
    value json = value::parse(read_json_file(path, kMaxCacheBytes));
    return has_messages_array(json) ? json : value();
  } catch (const std::exception&) {
    return value();
  }
}

// The type as a 32-bit number, cut toward zero. A number that does not fit
// gives 0, which is never posted.
int32_t message_type(const value& type) {
  const web::json::number& n = type.as_number();
  if (n.is_int32()) return n.to_int32();
  if (n.is_integral()) return 0;
  double d = std::trunc(type.as_double());
  if (!std::isfinite(d) || d < static_cast<double>(INT32_MIN) || d > static_cast<double>(INT32_MAX)) return 0;
  return static_cast<int32_t>(d);
}

// The messages up to the first element that is not an object with a
// string "text" of valid UTF-8 and a numeric "type".
std::vector<MotdMessage> read_messages(const value& json) {
  std::vector<MotdMessage> list;
  for (const value& element : json.as_object().find(key("messages"))->second.as_array()) {
    if (!element.is_object()) break;
    const web::json::object& fields = element.as_object();
    auto text = fields.find(key("text"));
    auto type = fields.find(key("type"));
    if (text == fields.end() || !text->second.is_string()) break;
    if (type == fields.end() || !type->second.is_number()) break;
    std::string utf8 = utility::conversions::to_utf8string(text->second.as_string());
    if (!is_valid_utf8(utf8)) break;
    list.push_back(MotdMessage{std::move(utf8), message_type(type->second)});
  }
  return list;
}

// What is cached of a valid reply: the reply with "messages" cut to the
// `kept` elements that were read, so that reading the cache gives the same
// list. When the text would still not be valid UTF-8 (another member holds
// bytes that are not), which the cache's reader would cut and reject, only
// "text" and "type" of those elements are kept.
value cached_form(const value& reply, size_t kept) {
  value cut = reply;
  web::json::array& messages = cut.at(key("messages")).as_array();
  while (messages.size() > kept) messages.erase(messages.size() - 1);
  if (is_valid_utf8(utility::conversions::to_utf8string(cut.serialize()))) return cut;

  value minimal = value::object(false);
  value list = value::array(kept);
  for (size_t i = 0; i < kept; ++i) {
    const web::json::object& fields = messages.at(i).as_object();
    value element = value::object(false);
    element[key("text")] = fields.find(key("text"))->second;
    element[key("type")] = fields.find(key("type"))->second;
    list[i] = element;
  }
  minimal[key("messages")] = list;
  return minimal;
}

bool machine_is_online(const utility::string_t& base_url) {
  DWORD flags = 0;
  if (!InternetGetConnectedState(&flags, 0)) return false;
  std::u16string url = utility::conversions::utf8_to_utf16(utility::conversions::to_utf8string(base_url));
  return InternetCheckConnectionW(url.c_str(), FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
}

std::vector<MotdMessage> fetch_locked() {
  if (g_motdFetched) return {};
  MotdServerSettings settings;
  if (!read_motd_server_settings(settings)) return {};

  value json;
  const std::u16string path = user_data_path(u"motd.txt");

  WIN32_FILE_ATTRIBUTE_DATA info = {};
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) {
    // A last-write time in the future counts as fresh.
    if (now_unix_seconds() < unix_seconds_of(info.ftLastWriteTime) + kCacheLifetimeSeconds)
      json = read_cache(path, info);
    // Stale or unusable: gone before the online test.
    if (json.is_null()) force_delete_file(path);
  }

  if (json.is_null()) {
    if (!machine_is_online(settings.base_url)) return {};
    value reply;
    try {
      reply = server_request_with_retry(utility::conversions::to_string_t("/v1/motd"), motd_request_body(),
                                        web::http::methods::POST, kRequestRetries);
    } catch (const std::exception&) {
      return {};
    }
    if (!has_messages_array(reply)) return {};
    std::vector<MotdMessage> list = read_messages(reply);
    // A cache that cannot be saved only costs a request at the next load.
    try {
      write_json_file(path, cached_form(reply, list.size()));
    } catch (const std::exception&) {
    }
    g_motdFetched = true;
    return list;
  }

  std::vector<MotdMessage> list = read_messages(json);
  g_motdFetched = true;
  return list;
}

}  // namespace

std::vector<MotdMessage> fetch_motd_messages() {
  try {
    std::lock_guard<std::mutex> lock(g_motdMutex);
    return fetch_locked();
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
