// The announcement reply and the cache file. The input is taken both as the
// cache file's bytes and as a reply's body: a reply the client would keep
// goes through the cache writer; either way the next load reads the cache
// and posts what it holds (the machine is offline, so nothing else is
// asked). Nothing may crash, hang or throw out of the post.
#include <cpprest/json.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_host.h"
#include "motd/motd.h"
#include "motd/user_files.h"
#include "tzsim/machine.h"
#include "tzsim/network.h"

namespace {

std::u16string cache_path() {
  static const std::u16string path = user_data_path(u"motd.txt");
  return path;
}

void write_raw(const std::string& bytes) {
  const std::string unix_path = tzsim::to_unix_path(utility::conversions::utf16_to_utf8(cache_path()));
  if (FILE* f = std::fopen(unix_path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

void load_again() {
  forget_motd_fetch();
  post_motd_messages(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzfuzz::start_host();
  // A server and key are set, so a load reads the cache; offline, nothing
  // else is tried.
  for (const char* name : {"TZ_ORVANE_MOTD_URL", "TZ_ORVANE_MOTD_KEY"}) {
    const char* value = name[13] == 'U' ? "https://motd.invalid" : "fuzz-key";
    setenv(name, value, 1);
    tzsim::set_environment(name, value);
  }
  tzsim::set_online(false);
  // The cache's folder, made by the writer.
  write_json_file(cache_path(), web::json::value::object());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  write_raw(bytes);
  load_again();

  try {
    web::json::value reply = web::json::value::parse(utility::conversions::to_string_t(bytes));
    if (reply.is_object() && reply.has_field(utility::conversions::to_string_t("messages"))) {
      write_json_file(cache_path(), reply);
      load_again();
    }
  } catch (const std::exception&) {
    // Not JSON, or not text: the client drops such a reply.
  }
  return 0;
}
