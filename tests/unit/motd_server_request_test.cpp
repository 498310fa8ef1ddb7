// The announcement server client against a real HTTPS server on loopback:
// error texts, the retry rule and the transport failures.
#include <cpprest/http_msg.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "../motd/motd_test_server.h"
#include "motd/server_request.h"
#include "tzsim/machine.h"

namespace {

using motdtest::json_reply;
using motdtest::Reply;
using motdtest::TestServer;

struct RequestOutcome {
  bool threw = false;
  int code = -1;
  std::string text;
  web::json::value value;
};

class ServerRequest : public ::testing::Test {
 protected:
  // One server for the suite; each case gives it its own replies.
  static void SetUpTestSuite() { shared_ = new TestServer({}); }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  // The shared server, answering with `replies` from now on.
  TestServer& serve(const std::vector<Reply>& replies) {
    shared_->script(replies);
    point_at(shared_->url());
    return *shared_;
  }

  void SetUp() override {
    ASSERT_TRUE(shared_ && shared_->started()) << "the test server did not start";
    ASSERT_TRUE(motdtest::certificates().ok) << "openssl could not make the test certificates";
    setenv("SSL_CERT_FILE", motdtest::certificates().ca_file.c_str(), 1);
    tzsim::set_environment("TZ_ORVANE_MOTD_KEY", motdtest::test_api_key());
    set_retry_wait([this](std::chrono::milliseconds ms) { waits_.push_back(ms.count()); });
  }
  void TearDown() override {
    set_retry_wait(nullptr);
    set_request_clock(nullptr);
    set_request_budget(std::chrono::milliseconds(0));
    tzsim::unset_environment("TZ_ORVANE_MOTD_URL");
    tzsim::unset_environment("TZ_ORVANE_MOTD_KEY");
  }

  // A request budget of `budget` on a request clock that reads the steady
  // clock until a retry wait, which is recorded, takes no real time, and
  // moves the clock on to leave only `left` of the budget, however long the
  // attempts before it took. The first reading starts the budget.
  void budget_left_after_retry_wait(std::chrono::milliseconds budget, std::chrono::milliseconds left) {
    set_request_budget(budget);
    set_request_clock([this] {
      const auto now = std::chrono::steady_clock::now();
      if (!started_) {
        started_ = true;
        first_reading_ = now;
      }
      return now + ahead_;
    });
    set_retry_wait([this, budget, left](std::chrono::milliseconds ms) {
      waits_.push_back(ms.count());
      ahead_ = first_reading_ + budget - left - std::chrono::steady_clock::now();
    });
  }

  void point_at(const std::string& url) { tzsim::set_environment("TZ_ORVANE_MOTD_URL", url.c_str()); }

  RequestOutcome call(uint32_t retries = 2) {
    RequestOutcome o;
    web::json::value body = web::json::value::object();
    body["hello"] = web::json::value::number(1);
    try {
      o.value = server_request_with_retry("/v1/motd", body, web::http::methods::POST, retries);
    } catch (const web::http::http_exception& e) {
      o.threw = true;
      o.code = e.error_code().value();
      o.text = e.what();
    }
    return o;
  }

  std::vector<long long> waits_;
  std::chrono::steady_clock::duration ahead_{0};
  bool started_ = false;
  std::chrono::steady_clock::time_point first_reading_;
  static TestServer* shared_;
};

TestServer* ServerRequest::shared_ = nullptr;

struct ReplyStatusCase {
  Reply reply;
  size_t attempts;
  int code;
  const char* text;
};

TEST_F(ServerRequest, HttpErrorStatusTable) {
  const ReplyStatusCase cases[] = {
      {json_reply(404, R"({"errorMessage":"no such product","message":"other"})"), 1, 404, "no such product"},
      {json_reply(403, R"({"message":"key refused"})"), 1, 403, "key refused"},
      {json_reply(503, ""), 3, 503, "Service Unavailable"},
      {json_reply(500, R"({"message":"later"})"), 3, 500, "later"},
      {json_reply(429, ""), 3, 429, "Too Many Requests"},
      {json_reply(499, ""), 1, 499, ""},
      {json_reply(600, ""), 1, 600, ""},
      {json_reply(400, "[1,2]"), 1, 400, "Bad Request"},
  };
  for (const ReplyStatusCase& c : cases) {
    TestServer& server = serve({c.reply});
    waits_.clear();
    RequestOutcome o = call();
    SCOPED_TRACE(c.reply.status);
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(server.requests().size(), c.attempts);
    ASSERT_EQ(waits_.size(), c.attempts - 1);
    // The k-th wait is drawn from 0 to 150 * 2^k ms.
    for (size_t k = 0; k < waits_.size(); ++k) {
      EXPECT_GE(waits_[k], 0);
      EXPECT_LE(waits_[k], 150 << (k + 1));
    }
  }
}

TEST_F(ServerRequest, RetryCountIsBoundedByRetriesAndCapStopsAt5000) {
  TestServer& server = serve({json_reply(503, "")});
  EXPECT_EQ(call(0).code, 503);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(waits_.empty());

  server.script({json_reply(503, "")});
  RequestOutcome o = call(7);
  EXPECT_EQ(o.code, 503);
  EXPECT_EQ(server.requests().size(), 8u);
  ASSERT_EQ(waits_.size(), 7u);
  for (long long w : waits_) EXPECT_LE(w, 5000);
}

TEST_F(ServerRequest, RequestCarriesKeyJsonTypeAndPath) {
  TestServer& server = serve({json_reply(200, R"({"messages":[]})")});
  RequestOutcome o = call();
  ASSERT_FALSE(o.threw) << o.code << " " << o.text;
  EXPECT_EQ(o.value.serialize(), R"({"messages":[]})");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/motd");
  EXPECT_EQ(motdtest::header_value(requests[0].headers, "x-api-key"), std::string(motdtest::test_api_key()));
  EXPECT_EQ(motdtest::header_value(requests[0].headers, "Content-Type"), std::string("application/json"));
  EXPECT_EQ(requests[0].body, R"({"hello":1})");
}

TEST_F(ServerRequest, SuccessfulRepliesWithoutJson) {
  Reply no_type = json_reply(200, R"({"messages":[]})");
  no_type.content_type.reset();
  Reply html = json_reply(200, "<html></html>");
  html.content_type = "text/html";

  struct Case {
    Reply reply;
    bool null_value;
  } cases[] = {{json_reply(200, ""), true}, {no_type, true}, {html, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body);
    TestServer& server = serve({c.reply});
    RequestOutcome o = call();
    if (c.null_value) {
      EXPECT_FALSE(o.threw);
      EXPECT_TRUE(o.value.is_null());
    } else {
      // The content-type error has no number and is not retried.
      EXPECT_TRUE(o.threw);
      EXPECT_EQ(o.code, 0);
    }
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST_F(ServerRequest, ErrorTextOfTheWrongTypeFailsWithTheJsonError) {
  TestServer& server = serve({json_reply(503, R"({"errorMessage":42})")});
  EXPECT_THROW(server_request_with_retry("/v1/motd", web::json::value::object(), web::http::methods::POST, 2),
               web::json::json_exception);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ServerRequest, RefusedConnectionIsRetried) {
  int port = motdtest::closed_port();
  ASSERT_NE(port, 0);
  point_at("https://127.0.0.1:" + std::to_string(port));
  RequestOutcome o = call();
  EXPECT_TRUE(o.threw);
  EXPECT_EQ(o.code, kHttpErrorCannotConnect) << o.text;
  EXPECT_EQ(waits_.size(), 2u);
}

// A certificate from an authority nobody trusts, and a trusted one issued
// for another host: both fail the handshake on every attempt.
TEST_F(ServerRequest, UntrustedCertificateIsNeverAccepted) {
  for (bool misnamed : {false, true}) {
    SCOPED_TRACE(misnamed ? "issued for another host" : "unknown authority");
    TestServer::Options options;
    options.untrusted = !misnamed;
    options.misnamed = misnamed;
    options.replies = {json_reply(200, R"({"messages":[]})")};
    TestServer server(options);
    ASSERT_TRUE(server.started());
    point_at(server.url());
    waits_.clear();
    RequestOutcome o = call();
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.code, kHttpErrorSecureFailure);
    EXPECT_EQ(o.text, "A secure connection to the announcement server failed");
    EXPECT_EQ(waits_.size(), 2u);
    EXPECT_EQ(server.wait_for("tls-failed", 3), 3u);
    EXPECT_TRUE(server.requests().empty());
  }
}

// A redirect is an answer, not a pointer: the key goes nowhere else.
TEST_F(ServerRequest, RedirectsFailWithTheirStatusAndAreNotFollowed) {
  TestServer::Options elsewhere_options;
  elsewhere_options.replies = {json_reply(200, R"({"messages":[]})")};
  TestServer elsewhere(elsewhere_options);
  ASSERT_TRUE(elsewhere.started());
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    // Some with a page saying where to go, which is not read either.
    Reply redirect = json_reply(status, status % 2 ? "<html>moved</html>" : "");
    redirect.content_type = "text/html";
    if (status == 308) redirect.pad_to = 4 << 20;
    redirect.headers = {{"Location", elsewhere.url() + "/v1/motd"}};
    TestServer& server = serve({redirect});
    waits_.clear();
    RequestOutcome o = call();
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.code, status);
    EXPECT_EQ(server.requests().size(), 1u) << "not retried";
    EXPECT_TRUE(waits_.empty());
  }
  EXPECT_TRUE(elsewhere.events().empty()) << "no connection to the other server at all";
}

// Replies up to 1 MiB are read; a longer one is refused without a retry,
// before its body when it declares its length, else one byte past the limit.
TEST_F(ServerRequest, ReplySizeLimit) {
  const long long kLimit = 1 << 20;
  const std::string json = R"({"messages":[]})";
  struct Case {
    const char* what;
    long long size;
    const char* framing;
    bool accepted;
  } cases[] = {
      {"exactly the limit", kLimit, "length", true},
      {"exactly the limit, chunked", kLimit, "chunked", true},
      {"one byte more", kLimit + 1, "length", false},
      {"one byte more, chunked", kLimit + 1, "chunked", false},
      {"100 MiB with its length", 100 * kLimit, "length", false},
      {"100 MiB chunked", 100 * kLimit, "chunked", false},
      {"100 MiB until the connection closes", 100 * kLimit, "close", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply reply = json_reply(200, json);
    reply.pad_to = c.size;
    reply.framing = c.framing;
    TestServer& server = serve({reply});
    waits_.clear();
    bool too_large = false;
    web::json::value value;
    try {
      value = server_request_with_retry("/v1/motd", web::json::value::object(), web::http::methods::POST, 2);
    } catch (const ReplyTooLarge&) {
      too_large = true;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(too_large, !c.accepted);
    if (c.accepted) {
      EXPECT_EQ(value.serialize(), json);
    }
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(waits_.empty());
    ASSERT_EQ(server.wait_for("sent", 1), 1u);
    const motdtest::Event sent = server.of_kind("sent")[0];
    if (c.size > 8 * kLimit) {
      EXPECT_EQ(sent.reason, "aborted") << "the client stopped reading";
      EXPECT_LT(sent.sent, 16 * kLimit);
    }
  }
}

// One budget for every attempt: the second attempt only gets what the first
// left, and times out with it.
// The budget is read from a clock the test moves on: a retry wait spends
// what the test says, so the checks are on what the client decides, not on
// how long a loaded machine takes.
TEST_F(ServerRequest, AttemptsShareOneBudget) {
  // The wait spends all but 2.5 s of the budget; the second attempt gets
  // that only, not a budget of its own, and its six-second reply is too late.
  budget_left_after_retry_wait(std::chrono::milliseconds(15000), std::chrono::milliseconds(2500));
  Reply slow_success = json_reply(200, R"({"messages":[]})");
  slow_success.delay = 6.0;
  TestServer& server = serve({json_reply(503, ""), slow_success});
  RequestOutcome o = call();
  EXPECT_TRUE(o.threw);
  EXPECT_EQ(o.code, kHttpErrorTimeout) << o.text;
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(waits_.size(), 1u);
}

TEST_F(ServerRequest, NoAttemptStartsOnceTheBudgetIsSpent) {
  // The wait before the second attempt spends the rest of the budget.
  budget_left_after_retry_wait(std::chrono::milliseconds(15000), std::chrono::milliseconds(0));
  TestServer& server = serve({json_reply(503, "")});
  RequestOutcome o = call();
  EXPECT_TRUE(o.threw);
  EXPECT_EQ(o.code, 503);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(waits_.size(), 1u);
}

// The one slow test: the client's 15-second time-out, never retried.
TEST_F(ServerRequest, SilentServerTimesOutOnce) {
  TestServer::Options options;
  options.silent = true;
  TestServer server(options);
  ASSERT_TRUE(server.started());
  point_at(server.url());
  auto start = std::chrono::steady_clock::now();
  RequestOutcome o = call();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(o.threw);
  EXPECT_EQ(o.code, kHttpErrorTimeout) << o.text;
  EXPECT_TRUE(waits_.empty());
  EXPECT_EQ(server.of_kind("connect").size(), 1u);
  EXPECT_GE(seconds, 14);
  EXPECT_LE(seconds, 30);
}

TEST_F(ServerRequest, NoRequestWithoutUsableSettings) {
  TestServer& server = serve({json_reply(200, R"({"messages":[]})")});
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url, key;
  } cases[] = {
      {"", motdtest::test_api_key()},
      {"http://127.0.0.1:" + port, motdtest::test_api_key()},
      {"https://127.0.0.1:" + port + "/api", motdtest::test_api_key()},
      {"https://user@127.0.0.1:" + port, motdtest::test_api_key()},
      {server.url(), ""},
      {server.url(), "key with\r\nInjected: header"},
  };
  for (const Case& c : cases) {
    point_at(c.url);
    tzsim::set_environment("TZ_ORVANE_MOTD_KEY", c.key.c_str());
    EXPECT_THROW(server_request("/v1/motd", web::json::value::object(), web::http::methods::POST), std::exception)
        << c.url << " / " << c.key;
  }
  EXPECT_TRUE(server.events().empty());
}

}  // namespace
