// A small JSON-over-HTTPS client for the announcement server: one request
// with an API-key header, and a retrying form for transient failures.
#pragma once

#include <atomic>

#include <cpprest/http_client.h>
#include <cpprest/json.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "motd/bounded_reply_sink.h"

// The error codes the retry rule and the texts are written for: HTTP
// statuses, and the Windows HTTP service's numbers for transport failures.
enum : int {
  kHttpErrorTimeout = 12002,
  kHttpErrorCannotConnect = 12029,
  kHttpErrorConnectionAborted = 12030,
  kHttpErrorSecureFailure = 12175,
};

// The largest reply body taken, in bytes.
constexpr size_t kMaxReplyBytes = 1 << 20;

// Sends `body` with `method` to the server's base address + `path` and
// returns the reply's JSON (null without a body). Throws
// web::http::http_exception with the status for a status of 400 or more
// (text: the reply's "errorMessage", else its "message", else the status's
// reason phrase) and for a redirect (300-399, never followed; text: the
// reason phrase), and with one of the codes above for transport failures
// and for a reply not complete within 15 s; ReplyTooLarge for a body over
// kMaxReplyBytes (a Content-Length over it is refused before the body is
// read; without one, reading stops one byte past it); other library errors
// pass unchanged.
web::json::value server_request(const utility::string_t& path, const web::json::value& body,
                                const web::http::method& method);

// server_request with the reply due by `deadline` (on the request clock,
// see set_request_clock) instead of in 15 s.
web::json::value server_request_until(const utility::string_t& path, const web::json::value& body,
                                      const web::http::method& method,
                                      std::chrono::steady_clock::time_point deadline);

// server_request, repeated up to `retries` times after a status of 429 or
// 500-599 or a transport failure other than a time-out, with a random wait
// of up to 150 * 2^k ms (at most 5000 ms) before the k-th repeat. All
// attempts and waits share one budget of 15 s from the first attempt: each
// attempt gets what remains of it, and none starts once it is spent (the
// last failure is thrown then).
web::json::value server_request_with_retry(const utility::string_t& path, const web::json::value& body,
                                           const web::http::method& method, uint32_t retries);

// What a request's continuation hands back: the status, and the body as the
// library wrote it.
struct ResponseState {
  ResponseState();
  web::http::status_code status = 0;
  std::shared_ptr<BoundedReplySink> sink;
  // Set when the body is refused before it is read (a redirect, a declared
  // length over the limit): the request then waits only briefly for the
  // library to end its read.
  std::atomic<bool> body_refused{false};
};

// Continuation of a request: keeps the status and, unless the reply is a
// redirect or declares a body over the limit, waits for the body and asks
// the library for its JSON (content type checked).
pplx::task<web::json::value> on_server_response(web::http::http_response response,
                                                const std::shared_ptr<ResponseState>& state);

// Adds "x-api-key" with the key to the headers.
void api_key_header_value(web::http::http_headers& headers, const utility::string_t& api_key);

// The wait between attempts; a real sleep on a steady clock unless replaced
// (tests record the waits instead of sleeping). Null restores the sleep.
using RetryWait = std::function<void(std::chrono::milliseconds)>;
void set_retry_wait(RetryWait wait);

// The clock that budgets and deadlines are read from; the steady clock
// unless replaced (tests move it on to spend a budget without waiting).
// Null restores the steady clock.
using RequestClock = std::function<std::chrono::steady_clock::time_point()>;
void set_request_clock(RequestClock clock);

// The budget of server_request_with_retry, for tests; 0 restores 15 s.
void set_request_budget(std::chrono::milliseconds budget);
