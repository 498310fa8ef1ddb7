// The HTTP side of one announcement request: what its continuation keeps of
// the response, and the request's key header. Only the client's own file
// includes this (the library's HTTP headers are costly to compile).
#pragma once

#include <cpprest/http_msg.h>

#include <atomic>
#include <memory>

#include "motd/bounded_reply_sink.h"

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
