#include "motd/server_request.h"

#include <cpprest/containerstream.h>
#include <cpprest/http_client.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "motd/bounded_reply_sink.h"
#include "motd/motd_settings.h"
#include "motd/server_response.h"

namespace {

// One budget for a whole request, every attempt and wait included: a load of
// the external waits for it.
const std::chrono::milliseconds kDefaultRequestBudget(15000);

std::chrono::milliseconds& request_budget() {
  static std::chrono::milliseconds budget = kDefaultRequestBudget;
  return budget;
}

RetryWait& retry_wait() {
  static RetryWait wait;
  return wait;
}

RequestClock& request_clock() {
  static RequestClock clock;
  return clock;
}

std::chrono::steady_clock::time_point request_now() {
  return request_clock() ? request_clock()() : std::chrono::steady_clock::now();
}

utility::string_t reason_phrase_of(web::http::status_code status) {
  struct Phrase {
    web::http::status_code code;
    const utility::char_t* text;
  };
  static const Phrase phrases[] = {
#define _PHRASES
#define DAT(name, code, text) {code, text},
#include <cpprest/details/http_constants.dat>
#undef DAT
#undef _PHRASES
  };
  for (const Phrase& p : phrases)
    if (p.code == status) return p.text;
  return utility::string_t();
}

// The client library reports transport failures here with POSIX and OpenSSL
// codes; the retry rule and the texts are written for the Windows HTTP
// service's numbers, so they are mapped: time-out 12002, cannot connect
// 12029, TLS or certificate failure 12175, any other transport failure
// 12030. Code 0 (library errors without a number) stays.
int windows_http_code(const web::http::http_exception& e) {
  int code = e.error_code().value();
  if (code == 0) return 0;
  if (code == ETIMEDOUT) return kHttpErrorTimeout;
  std::string what = e.what();
  // OpenSSL's packed error codes lie far above every errno value.
  if (code >= (1 << 23) || what.find("SSL") != std::string::npos) return kHttpErrorSecureFailure;
  if (code == ECONNREFUSED || code == EHOSTUNREACH || code == ENETUNREACH ||
      what.find("resolving address") != std::string::npos)
    return kHttpErrorCannotConnect;
  return kHttpErrorConnectionAborted;
}

// Thrown by wait_for_reply_until when the budget ran out before the reply.
struct ReplyDeadlinePassed {};

web::http::http_exception announcement_timeout_error() {
  return web::http::http_exception(kHttpErrorTimeout,
                                   utility::conversions::to_string_t("The announcement server did not answer in time"));
}

bool is_redirect_status(web::http::status_code status) { return status >= 300 && status < 400; }

// How long a refused body's read may go on before the request is
// cancelled: a server that goes on sending is stopped by the refusing sink
// at once; one that stalls would hold the read (and the load) until the
// deadline.
const std::chrono::milliseconds kRefusedBodyGrace(300);
const std::chrono::milliseconds kRefusalCheck(20);

// Waits for `task` until `deadline`. Past it the request is cancelled (the
// library then closes its connection) and a time-out thrown. A body refused
// by `state` that is still being read after kRefusedBodyGrace is cancelled
// too; the refusal then stands. Either way the library's work on the request
// is waited for (bounded), so that none of it outlives the call.
template <typename T>
T wait_for_reply_until(pplx::task<T> task, std::chrono::steady_clock::time_point deadline,
                       pplx::cancellation_token_source& cancel, const ResponseState& state) {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  task.then([done](pplx::task<T> finished) {
    // Looked at here, so that a failure nobody waits for any more (past
    // the deadline) does not count as unobserved, which ends the process.
    try {
      finished.wait();
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(done->mutex);
    done->done = true;
    done->changed.notify_all();
  });
  const auto finished = [&] { return done->done; };
  std::unique_lock<std::mutex> lock(done->mutex);
  std::chrono::steady_clock::time_point refused_at{};
  bool refused = false;
  while (!done->done) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      cancel.cancel();
      // The library's work on this request ends soon after the
      // cancellation; it is waited for, bounded in case it does not.
      done->changed.wait_for(lock, std::chrono::seconds(5), finished);
      throw ReplyDeadlinePassed();
    }
    if (!refused && state.body_refused.load()) {
      refused = true;
      refused_at = now;
    }
    if (refused && now - refused_at >= kRefusedBodyGrace) {
      cancel.cancel();
      if (!done->changed.wait_for(lock, std::chrono::seconds(5), finished)) throw ReplyDeadlinePassed();
      break;
    }
    done->changed.wait_until(lock, std::min(deadline, now + kRefusalCheck), finished);
  }
  lock.unlock();
  return task.get();
}

// Ends when the library has stopped reading the body of `response` (into a
// refused sink the read soon fails; that failure is taken here). A request
// is over only then: a refusal that returned earlier would leave the read
// running, and its objects alive, after the load that started it.
pplx::task<void> reply_body_ended(web::http::http_response response) {
  return response.content_ready().then([](pplx::task<web::http::http_response> read) {
    try {
      read.wait();
    } catch (...) {
    }
  });
}

}  // namespace

ReplyTooLarge::ReplyTooLarge() : std::runtime_error("the announcement server's reply is too large") {}

ResponseState::ResponseState() : sink(std::make_shared<BoundedReplySink>(kMaxReplyBytes)) {}

// --- requests ------------------------------------------------------------------

void set_request_budget(std::chrono::milliseconds budget) {
  request_budget() = budget.count() > 0 ? budget : kDefaultRequestBudget;
}

void set_retry_wait(RetryWait wait) { retry_wait() = std::move(wait); }

void set_request_clock(RequestClock clock) { request_clock() = std::move(clock); }

void api_key_header_value(web::http::http_headers& headers, const utility::string_t& api_key) {
  headers.add(utility::conversions::to_string_t("x-api-key"), api_key);
}

pplx::task<web::json::value> on_server_response(web::http::http_response response,
                                                const std::shared_ptr<ResponseState>& state) {
  state->status = response.status_code();
  // A redirect is not followed: its body is not wanted either.
  if (is_redirect_status(state->status)) {
    state->sink->refuse();
    state->body_refused = true;
    return reply_body_ended(response).then([] { return web::json::value(); });
  }
  // Refused before a byte of the body is taken.
  if (response.headers().content_length() > kMaxReplyBytes) {
    state->sink->refuse();
    state->body_refused = true;
    return reply_body_ended(response).then([]() -> web::json::value { throw ReplyTooLarge(); });
  }
  std::shared_ptr<ResponseState> keep = state;
  return response.content_ready().then([keep](web::http::http_response complete) {
    // The body, at most the limit, is handed to the library's own JSON
    // extraction with the reply's headers as they came (content-type
    // check included).
    web::http::http_headers headers = complete.headers();
    std::string taken = keep->sink->take();
    std::vector<unsigned char> bytes(taken.begin(), taken.end());
    const utility::size64_t length = bytes.size();
    complete.set_body(concurrency::streams::bytestream::open_istream(std::move(bytes)), length);
    complete.headers() = headers;
    return complete.extract_json(false);
  });
}

web::json::value server_request(const utility::string_t& path, const web::json::value& body,
                                const utility::string_t& method) {
  return server_request_until(path, body, method, request_now() + kDefaultRequestBudget);
}

web::json::value server_request_until(const utility::string_t& path, const web::json::value& body,
                                      const utility::string_t& method,
                                      std::chrono::steady_clock::time_point deadline) {
  MotdServerSettings settings;
  if (!read_motd_server_settings(settings)) throw std::runtime_error("no announcement server is set");
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - request_now());
  if (remaining.count() <= 0) throw announcement_timeout_error();
  // The reply is waited for on the steady clock: what remains is real time.
  const auto reply_due = std::chrono::steady_clock::now() + remaining;

  web::http::client::http_client_config config;
  config.set_timeout(remaining);
  config.set_validate_certificates(true);
  // The key goes to the configured server only: a redirect is an answer.
  config.set_max_redirects(0);
  web::http::client::http_client client(utility::conversions::to_string_t(settings.base_url), config);

  web::http::http_request request(method);
  api_key_header_value(request.headers(), utility::conversions::to_string_t(settings.api_key));
  request.set_request_uri(path);
  // The body the library would make of a JSON value (compact UTF-8,
  // "application/json"), handed over as bytes: the library's own JSON
  // overload reads its text through a stream of another character type.
  std::string text = utility::conversions::to_utf8string(body.serialize());
  const utility::size64_t length = text.size();
  request.set_body(concurrency::streams::bytestream::open_istream(std::vector<unsigned char>(text.begin(), text.end())),
                   length, utility::conversions::to_string_t("application/json"));
  auto state = std::make_shared<ResponseState>();
  request.set_response_stream(concurrency::streams::streambuf<uint8_t>(state->sink));

  // Cancelled at the deadline, or when a refused body's read stalls. A
  // refused body that keeps coming is stopped by the sink, which the library
  // notices on its own I/O thread: a cancel from here would close the socket
  // under a read the library is still continuing, which can crash it, so a
  // refused read is given a moment to end by itself first.
  pplx::cancellation_token_source cancel;
  web::json::value reply;
  try {
    reply = wait_for_reply_until(client.request(request, cancel.get_token())
                                     .then([state](web::http::http_response response) {
                                       return on_server_response(response, state);
                                     }),
                                 reply_due, cancel, *state);
  } catch (const ReplyDeadlinePassed&) {
    throw announcement_timeout_error();
  } catch (const ReplyTooLarge&) {
    throw;
  } catch (const web::http::http_exception& e) {
    if (state->sink->over_limit()) throw ReplyTooLarge();
    int code = windows_http_code(e);
    if (code == kHttpErrorSecureFailure)
      throw web::http::http_exception(
          code, utility::conversions::to_string_t("A secure connection to the announcement server failed"));
    throw web::http::http_exception(code, utility::conversions::to_string_t(std::string(e.what())));
  } catch (...) {
    if (state->sink->over_limit()) throw ReplyTooLarge();
    throw;
  }

  const web::http::status_code status = state->status;
  if (is_redirect_status(status)) {
    throw web::http::http_exception(status, reason_phrase_of(status));
  }
  if (status >= 400) {
    utility::string_t text;
    const utility::string_t error_message = utility::conversions::to_string_t("errorMessage");
    const utility::string_t message = utility::conversions::to_string_t("message");
    if (reply.has_field(error_message))
      text = reply.at(error_message).as_string();
    else if (reply.has_field(message))
      text = reply.at(message).as_string();
    else
      text = reason_phrase_of(status);
    throw web::http::http_exception(status, text);
  }
  return reply;
}

web::json::value server_request_with_retry(const utility::string_t& path, const web::json::value& body,
                                           const utility::string_t& method, uint32_t retries) {
  const auto deadline = request_now() + request_budget();
  std::random_device source;
  std::mt19937 generator(source());
  uint32_t done = 0;
  for (;;) {
    try {
      return server_request_until(path, body, method, deadline);
    } catch (const web::http::http_exception& e) {
      int code = e.error_code().value();
      bool transient = (code >= 1000 || code == 429 || code / 100 == 5) && code != kHttpErrorTimeout;
      if (!transient || done == retries) throw;
      ++done;
      double cap = 150.0 * std::pow(2.0, static_cast<double>(done));
      uint32_t cap_ms = cap > 5000.0 ? 5000u : static_cast<uint32_t>(cap);
      std::uniform_int_distribution<uint32_t> draw(0, cap_ms);
      std::chrono::milliseconds wait(draw(generator));
      // No attempt starts once the budget is spent: a wait that would spend
      // it ends the request now.
      if (request_now() + wait >= deadline) throw;
      if (retry_wait())
        retry_wait()(wait);
      else
        std::this_thread::sleep_for(wait);
      if (request_now() >= deadline) throw;
    }
  }
}
