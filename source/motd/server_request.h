// A small JSON-over-HTTPS client for the announcement server: one request
// with an API-key header, and a retrying form for transient failures.
#pragma once

#include <cpprest/http_client.h>
#include <cpprest/json.h>

#include <chrono>
#include <cstdint>
#include <functional>

// The error codes the retry rule and the texts are written for: HTTP
// statuses, and the Windows HTTP service's numbers for transport failures.
enum : int {
  kHttpErrorTimeout = 12002,
  kHttpErrorCannotConnect = 12029,
  kHttpErrorConnectionAborted = 12030,
  kHttpErrorSecureFailure = 12175,
};

// Sends `body` with `method` to the server's base address + `path` and
// returns the reply's JSON (null without a body). Throws
// web::http::http_exception with the status for a status of 400 or more
// (text: the reply's "errorMessage", else its "message", else the status's
// reason phrase) and with one of the codes above for transport failures;
// other library errors pass unchanged.
web::json::value server_request(const utility::string_t& path, const web::json::value& body,
                                const web::http::method& method);

// server_request, repeated up to `retries` times after a status of 429 or
// 500-599 or a transport failure other than a time-out, with a random wait
// of up to 150 * 2^k ms (at most 5000 ms) before the k-th repeat.
web::json::value server_request_with_retry(const utility::string_t& path, const web::json::value& body,
                                           const web::http::method& method, uint32_t retries);

// Continuation of a request: keeps the status and asks for the JSON body
// (content type checked).
pplx::task<web::json::value> on_server_response(const web::http::http_response& response,
                                                web::http::status_code& status);

// Adds "x-api-key" with the key to the headers.
void api_key_header_value(web::http::http_headers& headers, const utility::string_t& api_key);

// The wait between attempts; a real sleep on a steady clock unless replaced
// (tests record the waits instead of sleeping). Null restores the sleep.
using RetryWait = std::function<void(std::chrono::milliseconds)>;
void set_retry_wait(RetryWait wait);
