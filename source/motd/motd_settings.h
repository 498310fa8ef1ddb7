// Where the announcements come from: the server's base address and the API
// key. Both are settings of the build (TZ_MOTD_URL_DEFAULT,
// TZ_MOTD_KEY_DEFAULT), replaced by the user's environment variables
// TZ_ORVANE_MOTD_URL and TZ_ORVANE_MOTD_KEY when those are set.
#pragma once

#include <cpprest/details/basic_types.h>

struct MotdServerSettings {
  utility::string_t base_url;  // "https://host[:port]"
  utility::string_t api_key;   // never posted, logged or stored
};

// False when either setting is missing or unusable: the address must be an
// absolute https URL with a host and no path, query or user part; the key
// must be visible ASCII (no blanks or controls). Without usable settings no request is
// made.
bool read_motd_server_settings(MotdServerSettings& settings);
