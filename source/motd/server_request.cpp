#include "motd/server_request.h"

#include <cpprest/containerstream.h>

#include <cerrno>
#include <cmath>
#include <random>
#include <thread>

#include "motd/motd_settings.h"

namespace {

const int kClientTimeoutSeconds = 15;

RetryWait& retry_wait() {
  static RetryWait wait;
  return wait;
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

}  // namespace

void set_retry_wait(RetryWait wait) { retry_wait() = std::move(wait); }

void api_key_header_value(web::http::http_headers& headers, const utility::string_t& api_key) {
  headers.add(utility::conversions::to_string_t("x-api-key"), api_key);
}

pplx::task<web::json::value> on_server_response(const web::http::http_response& response,
                                                web::http::status_code& status) {
  status = response.status_code();
  return response.extract_json(false);
}

web::json::value server_request(const utility::string_t& path, const web::json::value& body,
                                const web::http::method& method) {
  MotdServerSettings settings;
  if (!read_motd_server_settings(settings)) throw std::runtime_error("no announcement server is set");

  web::http::client::http_client_config config;
  config.set_timeout(std::chrono::seconds(kClientTimeoutSeconds));
  config.set_validate_certificates(true);
  web::http::client::http_client client(settings.base_url, config);

  web::http::http_request request(method);
  api_key_header_value(request.headers(), settings.api_key);
  request.set_request_uri(path);
  // The body the library would make of a JSON value (compact UTF-8,
  // "application/json"), handed over as bytes: the library's own JSON
  // overload reads its text through a stream of another character type.
  std::string text = utility::conversions::to_utf8string(body.serialize());
  const utility::size64_t length = text.size();
  request.set_body(concurrency::streams::bytestream::open_istream(std::vector<unsigned char>(text.begin(), text.end())),
                   length, utility::conversions::to_string_t("application/json"));

  web::http::status_code status = 0;
  web::json::value reply;
  try {
    reply =
        client.request(request)
            .then([&status](const web::http::http_response& response) { return on_server_response(response, status); })
            .get();
  } catch (const web::http::http_exception& e) {
    int code = windows_http_code(e);
    if (code == kHttpErrorSecureFailure)
      throw web::http::http_exception(
          code, utility::conversions::to_string_t("A secure connection to the announcement server failed"));
    throw web::http::http_exception(code, utility::conversions::to_string_t(std::string(e.what())));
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
                                           const web::http::method& method, uint32_t retries) {
  std::random_device source;
  std::mt19937 generator(source());
  uint32_t done = 0;
  for (;;) {
    try {
      return server_request(path, body, method);
    } catch (const web::http::http_exception& e) {
      int code = e.error_code().value();
      bool transient = (code >= 1000 || code == 429 || code / 100 == 5) && code != kHttpErrorTimeout;
      if (!transient || done == retries) throw;
      ++done;
      double cap = 150.0 * std::pow(2.0, static_cast<double>(done));
      uint32_t cap_ms = cap > 5000.0 ? 5000u : static_cast<uint32_t>(cap);
      std::uniform_int_distribution<uint32_t> draw(0, cap_ms);
      std::chrono::milliseconds wait(draw(generator));
      if (retry_wait())
        retry_wait()(wait);
      else
        std::this_thread::sleep_for(wait);
    }
  }
}
