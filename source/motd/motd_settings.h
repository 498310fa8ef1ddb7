// Where the announcements come from: the server's base address and the API
// key. Both are settings of the build (TZ_MOTD_URL_DEFAULT,
// TZ_MOTD_KEY_DEFAULT), replaced by the user's environment variables
// TZ_ORVANE_MOTD_URL and TZ_ORVANE_MOTD_KEY when those are set.
#pragma once

#include <string>

struct MotdServerSettings {
  std::string base_url;           // "https://host[:port]", UTF-8
  std::u16string base_url_utf16;  // the same, for the system's connection test
  std::string api_key;            // never posted, logged or stored
};

// False when either setting is missing or unusable: the address must be an
// absolute https URL with a host and no path, query or user part; the key
// must be visible ASCII (no blanks or controls). Without usable settings no request is
// made.
bool read_motd_server_settings(MotdServerSettings& settings);
