// A small JSON-over-HTTPS client for the announcement server: one request
// with an API-key header, and a retrying form for transient failures.
// Callers see JSON values only; the HTTP side stays in server_request.cpp
// (and server_response.h).
#pragma once

#include <cpprest/json.h>

#include <chrono>
#include <cstdint>

#include "motd/server_request_options.h"

// `method` is the HTTP method's name, as web::http::methods gives it (the
// library's web::http::method is this same string type).

// Sends `body` with `method` to the server's base address + `path` and
// returns the reply's JSON (null without a body). Throws
// web::http::http_exception with the status for a status of 400 or more
// (text: the reply's "errorMessage", else its "message", else the status's
// reason phrase) and for a redirect (300-399, never followed; text: the
// reason phrase), and with one of the codes of server_request_options.h for
// transport failures and for a reply not complete within 15 s;
// ReplyTooLarge for a body over kMaxReplyBytes (a Content-Length over it is
// refused before the body is read; without one, reading stops one byte past
// it); other library errors pass unchanged.
web::json::value server_request(const utility::string_t& path, const web::json::value& body,
                                const utility::string_t& method);

// server_request with the reply due by `deadline` (on the request clock,
// see set_request_clock) instead of in 15 s.
web::json::value server_request_until(const utility::string_t& path, const web::json::value& body,
                                      const utility::string_t& method,
                                      std::chrono::steady_clock::time_point deadline);

// server_request, repeated up to `retries` times after a status of 429 or
// 500-599 or a transport failure other than a time-out, with a random wait
// of up to 150 * 2^k ms (at most 5000 ms) before the k-th repeat. All
// attempts and waits share one budget of 15 s from the first attempt: each
// attempt gets what remains of it, and none starts once it is spent (the
// last failure is thrown then).
web::json::value server_request_with_retry(const utility::string_t& path, const web::json::value& body,
                                           const utility::string_t& method, uint32_t retries);
