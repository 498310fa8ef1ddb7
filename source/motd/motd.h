// Messages of the day: the maker's announcements, fetched at load (or taken
// from a day-old cache) and posted to the console by level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tz_max.h"

struct MotdMessage {
  std::string text;  // UTF-8, exactly as the server sent it
  int32_t type = 0;  // 1 post, 2 warning, 3 error, 4 obtrusive error; others are not posted
};

// Fetches the announcements and posts them on behalf of `x` (null: no
// object). Returns when done; never throws.
void post_motd_messages(t_object* x);

// The list of announcements, from the cache or the server. Empty after the
// first successful fetch of the process, and on every failure.
std::vector<MotdMessage> fetch_motd_messages();

// Forgets an earlier fetch of this process, so the next one starts over
// (tests run many fetches in one process).
void forget_motd_fetch();
