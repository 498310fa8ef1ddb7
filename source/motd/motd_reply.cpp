#include "motd/motd_reply.h"

#include <climits>
#include <cmath>

#include "motd/motd_request.h"
#include "motd/server_request.h"
#include "motd/user_files.h"
#include "motd/utf8_text.h"

namespace {

const uint32_t kMotdRequestRetries = 2;

utility::string_t motd_json_key(const char* name) { return utility::conversions::to_string_t(name); }

bool has_messages_array(const web::json::value& json) {
  if (!json.is_object()) return false;
  const web::json::object& object = json.as_object();
  auto it = object.find(motd_json_key("messages"));
  return it != object.end() && it->second.is_array();
}

// The type as a 32-bit number, cut toward zero. A number that does not fit
// gives 0, which is never posted.
int32_t motd_message_type(const web::json::value& type) {
  const web::json::number& n = type.as_number();
  if (n.is_int32()) return n.to_int32();
  if (n.is_integral()) return 0;
  double d = std::trunc(type.as_double());
  if (!std::isfinite(d) || d < static_cast<double>(INT32_MIN) || d > static_cast<double>(INT32_MAX)) return 0;
  return static_cast<int32_t>(d);
}

// The messages up to the first element that is not an object with a
// string "text" of valid UTF-8 and a numeric "type".
std::vector<MotdMessage> read_motd_messages(const web::json::value& json) {
  std::vector<MotdMessage> list;
  for (const web::json::value& element : json.as_object().find(motd_json_key("messages"))->second.as_array()) {
    if (!element.is_object()) break;
    const web::json::object& fields = element.as_object();
    auto text = fields.find(motd_json_key("text"));
    auto type = fields.find(motd_json_key("type"));
    if (text == fields.end() || !text->second.is_string()) break;
    if (type == fields.end() || !type->second.is_number()) break;
    std::string utf8 = utility::conversions::to_utf8string(text->second.as_string());
    if (!is_valid_utf8(utf8)) break;
    list.push_back(MotdMessage{std::move(utf8), motd_message_type(type->second)});
  }
  return list;
}

// What is cached of a valid reply: the reply with "messages" cut to the
// `kept` elements that were read, so that reading the cache gives the same
// list. When the text would still not be valid UTF-8 (another member holds
// bytes that are not), which the cache's reader would cut and reject, only
// "text" and "type" of those elements are kept.
web::json::value cached_motd_reply(const web::json::value& reply, size_t kept) {
  web::json::value cut = reply;
  web::json::array& messages = cut.at(motd_json_key("messages")).as_array();
  while (messages.size() > kept) messages.erase(messages.size() - 1);
  if (is_valid_utf8(utility::conversions::to_utf8string(cut.serialize()))) return cut;

  web::json::value minimal = web::json::value::object(false);
  web::json::value list = web::json::value::array(kept);
  for (size_t i = 0; i < kept; ++i) {
    const web::json::object& fields = messages.at(i).as_object();
    web::json::value element = web::json::value::object(false);
    element[motd_json_key("text")] = fields.find(motd_json_key("text"))->second;
    element[motd_json_key("type")] = fields.find(motd_json_key("type"))->second;
    list[i] = element;
  }
  minimal[motd_json_key("messages")] = list;
  return minimal;
}

}  // namespace

bool read_cached_motd_messages(const std::string& text, std::vector<MotdMessage>& list) {
  web::json::value json;
  try {
    json = web::json::value::parse(text);
    if (!has_messages_array(json)) return false;
  } catch (const std::exception&) {
    return false;
  }
  list = read_motd_messages(json);
  return true;
}

bool request_motd_messages(const std::u16string& cache_path, std::vector<MotdMessage>& list) {
  web::json::value reply;
  try {
    reply = server_request_with_retry(motd_json_key("/v1/motd"), motd_request_body(), motd_json_key("POST"),
                                      kMotdRequestRetries);
  } catch (const std::exception&) {
    return false;
  }
  if (!has_messages_array(reply)) return false;
  list = read_motd_messages(reply);
  // A cache that cannot be saved only costs a request at the next load.
  try {
    write_json_file(cache_path, cached_motd_reply(reply, list.size()));
  } catch (const std::exception&) {
  }
  return true;
}
