// Announcements at load as the host's console shows them, with the
// settings pointing at a real HTTPS server on loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../motd/motd_test_server.h"
#include "tzhost_run.h"

namespace {

using motdtest::json_reply;
using motdtest::TestServer;

const char* const kMotdHostReply =
    R"({"messages":[{"text":"plain 100% sure %s","type":1},{"text":"Grüße aus Zürich","type":2},)"
    R"({"text":"an error","type":3},{"text":"a big error","type":4},{"text":"zero","type":0},)"
    R"({"text":"five","type":5}]})";

const std::vector<std::string> kMotdHostPosted = {
    "post: plain 100% sure %s",
    "warning: Grüße aus Zürich",
    "error: an error",
    "error (obtrusive): a big error",
};

class MotdHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(motdtest::certificates().ok) << "openssl could not make the test certificates";
    // Only what a test passes reaches tzhost. Variables already in this
    // process's environment would come first in the child's, so the trusted
    // certificates are set here.
    unsetenv("TZ_ORVANE_MOTD_URL");
    unsetenv("TZ_ORVANE_MOTD_KEY");
    setenv("SSL_CERT_FILE", motdtest::certificates().ca_file.c_str(), 1);
  }

  static std::vector<std::string> settings(const std::string& url, const std::string& key) {
    return {"SSL_CERT_FILE=" + motdtest::certificates().ca_file, "TZ_ORVANE_MOTD_URL=" + url,
            "TZ_ORVANE_MOTD_KEY=" + key};
  }

  static std::vector<std::string> after_banner(const tztest::HostRun& run) {
    return run.lines.size() > 2 ? std::vector<std::string>(run.lines.begin() + 2, run.lines.end())
                                : std::vector<std::string>();
  }

  static std::string events(const TestServer& server) {
    std::string out = "[server]\n";
    for (const auto& e : server.events()) out += e.kind + " " + e.reason + "\n";
    return out;
  }

  tztest::TempDir machine_;
};

TEST_F(MotdHost, PostedAfterTheBannerThenFromTheCacheWhenTheServerIsGone) {
  TestServer server({{json_reply(200, kMotdHostReply)}});
  ASSERT_TRUE(server.started());
  const auto env = settings(server.url(), motdtest::test_api_key());

  tztest::HostRun first = tztest::run_tzhost("load\n", {"--machine", machine_.path()}, env);
  ASSERT_EQ(first.exit_code, 0) << first.joined();
  ASSERT_GE(first.lines.size(), 2u) << first.joined();
  EXPECT_EQ(first.lines[0].rfind("post: tz.orvane ", 0), 0u) << first.joined();
  EXPECT_EQ(after_banner(first), kMotdHostPosted) << first.joined() << events(server);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(first.joined().find(motdtest::test_api_key()), std::string::npos);

  server.stop();
  tztest::HostRun second = tztest::run_tzhost("load\n", {"--machine", machine_.path()}, env);
  ASSERT_EQ(second.exit_code, 0) << second.joined();
  EXPECT_EQ(after_banner(second), kMotdHostPosted) << second.joined();
}

// Every connection shows in the server's log, the online test's too. A run
// that must not connect goes first; a run that does connect (once for the
// online test, once for the request) follows, so a stray connection of the
// first run would show as a third.
TEST_F(MotdHost, NoSettingsOrOfflineMakesNoConnectionAtAll) {
  struct Case {
    const char* script;
    bool with_settings;
  } cases[] = {{"load\n", false}, {"machine online 0\nload\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TestServer server({{json_reply(200, kMotdHostReply)}});
    ASSERT_TRUE(server.started());
    tztest::TempDir machine;
    auto env = c.with_settings ? settings(server.url(), motdtest::test_api_key()) : settings("", "");
    tztest::HostRun quiet = tztest::run_tzhost(c.script, {"--machine", machine.path()}, env);
    ASSERT_EQ(quiet.exit_code, 0) << quiet.joined();
    EXPECT_EQ(quiet.lines.size(), 2u) << quiet.joined();

    tztest::HostRun online =
        tztest::run_tzhost("load\n", {"--machine", machine.path()}, settings(server.url(), motdtest::test_api_key()));
    EXPECT_EQ(after_banner(online), kMotdHostPosted) << online.joined();
    EXPECT_EQ(server.wait_for("probe", 1), 1u);
    EXPECT_EQ(server.of_kind("connect").size(), 2u);
  }
}

// Remote text is printed one post per line, control characters escaped;
// an element that is not UTF-8 ends the list, and the cache posts the same
// list once the server is gone.
TEST_F(MotdHost, HostileTextStaysOnItsLineAndTheCacheRepeatsIt) {
  std::string body =
      R"({"messages":[{"text":"one\r\nerror: fake\u001b[2J","type":1},{"text":"two","type":2},{"text":"b)";
  body += '\x80';
  body += R"(d","type":1},{"text":"four","type":1}]})";
  motdtest::Reply reply;
  for (unsigned char c : body) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", c);
    reply.body_hex += hex;
  }
  TestServer server({{reply}});
  ASSERT_TRUE(server.started());
  const auto env = settings(server.url(), motdtest::test_api_key());
  const std::vector<std::string> posted = {"post: one\\r\\nerror: fake\\x1b[2J", "warning: two"};

  tztest::HostRun first = tztest::run_tzhost("load\n", {"--machine", machine_.path()}, env);
  ASSERT_EQ(first.exit_code, 0) << first.joined();
  EXPECT_EQ(after_banner(first), posted) << first.joined() << events(server);

  server.stop();
  tztest::HostRun second = tztest::run_tzhost("load\n", {"--machine", machine_.path()}, env);
  ASSERT_EQ(second.exit_code, 0) << second.joined();
  EXPECT_EQ(after_banner(second), posted) << second.joined();
}

// A redirect to another server fails the request: that server is never
// contacted, so the key reaches no other host, and nothing is posted or
// cached.
TEST_F(MotdHost, RedirectTakesTheKeyNowhere) {
  TestServer elsewhere({{json_reply(200, kMotdHostReply)}});
  ASSERT_TRUE(elsewhere.started());
  for (int status : {301, 302, 303}) {
    SCOPED_TRACE(status);
    motdtest::Reply redirect = json_reply(status, "");
    redirect.headers = {{"Location", elsewhere.url() + "/v1/motd"}};
    TestServer server({{redirect}});
    ASSERT_TRUE(server.started());
    tztest::TempDir machine;
    const auto env = settings(server.url(), motdtest::test_api_key());
    tztest::HostRun run = tztest::run_tzhost("load\n", {"--machine", machine.path()}, env);
    ASSERT_EQ(run.exit_code, 0) << run.joined();
    EXPECT_TRUE(after_banner(run).empty()) << run.joined();
    EXPECT_EQ(server.requests().size(), 1u) << events(server);

    server.stop();
    tztest::HostRun again = tztest::run_tzhost("load\n", {"--machine", machine.path()}, env);
    EXPECT_TRUE(after_banner(again).empty()) << "nothing was cached\n" << again.joined();
  }
  EXPECT_TRUE(elsewhere.events().empty()) << events(elsewhere);
}

// `machine env` sets and removes the settings like any other variable of
// the machine; the program's own environment only seeds them.
TEST_F(MotdHost, MachineEnvSetsAndRemovesTheSettings) {
  TestServer server({{json_reply(200, kMotdHostReply)}});
  ASSERT_TRUE(server.started());
  {
    tztest::TempDir machine;
    tztest::HostRun removed = tztest::run_tzhost("machine env TZ_ORVANE_MOTD_KEY\nload\n",
                                                 {"--machine", machine.path()},
                                                 settings(server.url(), motdtest::test_api_key()));
    ASSERT_EQ(removed.exit_code, 0) << removed.joined();
    EXPECT_TRUE(after_banner(removed).empty()) << removed.joined();
    EXPECT_TRUE(server.events().empty());
  }
  {
    tztest::TempDir machine;
    const std::string script = "machine env TZ_ORVANE_MOTD_URL " + server.url() + "\nmachine env tz_orvane_motd_key " +
                               motdtest::test_api_key() + "\nload\n";
    tztest::HostRun set = tztest::run_tzhost(script, {"--machine", machine.path()}, settings("", ""));
    ASSERT_EQ(set.exit_code, 0) << set.joined();
    EXPECT_EQ(after_banner(set), kMotdHostPosted) << set.joined() << events(server);
  }
}

}  // namespace
