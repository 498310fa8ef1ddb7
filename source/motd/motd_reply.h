// The JSON side of fetching the announcements, behind plain types: reading
// the messages of a cache file's text, and asking the server for them. Only
// motd_reply.cpp sees the JSON library.
#pragma once

#include <string>
#include <vector>

#include "motd/motd.h"

// When `text` parses as an object with a "messages" array: its messages up
// to the first bad element in `list`, and true. False (list untouched) for
// anything else.
bool read_cached_motd_messages(const std::string& text, std::vector<MotdMessage>& list);

// Sends the announcement request with its retries. On a valid reply (an
// object with a "messages" array): its messages up to the first bad element
// in `list`, the reply written to `cache_path` (a cache that cannot be saved
// is ignored), and true. False when the request fails or the reply is not
// valid; nothing is written then.
bool request_motd_messages(const std::u16string& cache_path, std::vector<MotdMessage>& list);
