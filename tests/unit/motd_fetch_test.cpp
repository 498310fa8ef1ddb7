// Fetching the announcements: the day-long cache, the online test, the
// request body and the reading of the reply, against a real HTTPS server on
// loopback and a simulated machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../motd/motd_test_server.h"
#include "common/build_config.h"
#include "motd/motd.h"
#include "motd/server_request_options.h"
#include "tz_host_control.h"
#include "tzsim/machine.h"
#include "tzsim/network.h"
#include "tzsim/user_files.h"

namespace {

using motdtest::json_reply;
using motdtest::TestServer;

// Two replies told apart by their text, so each check shows whether the list came from the server
// or from the cache file.
const char* const kServerReply = R"({"messages":[{"text":"from server","type":1}]})";
const char* const kCachedReply = R"({"messages":[{"text":"from cache","type":2}]})";

// Wall-clock seconds since the epoch, on the same scale that write_cache uses for the cache's
// last-write time.
int64_t motd_now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Reads the file as raw bytes, so the stored form of the cache can be compared byte for byte.
std::string read_cache_bytes(const std::string& unix_path) {
  std::ifstream in(unix_path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test gets a fresh simulated machine, settings that point at the shared loopback server, and
// a cleared record of whether this process has already fetched.
class MotdFetch : public ::testing::Test {
 protected:
  // One server for the suite; each case gives it its own replies.
  static void SetUpTestSuite() { shared_ = new TestServer({}); }
  // Deleting the server ends it once all cases have run, and the pointer is cleared so a stale one
  // is never reused.
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  // The shared server, answering with `replies` from now on, and the
  // settings pointing at it.
  TestServer& serve(const std::vector<motdtest::Reply>& replies) {
    // The new script takes effect before the address is set on the machine, so the next fetch is
    // answered with these replies.
    shared_->script(replies);
    use(*shared_);
    return *shared_;
  }

  void SetUp() override {
    // An ASSERT in SetUp stops the test before its body runs, so no case runs against a server
    // that did not start.
    ASSERT_TRUE(shared_ && shared_->started()) << "the test server did not start";
    // Each test opens a new machine in its own temporary folder, so cache files and settings from
    // one test never reach the next.
    ASSERT_TRUE(tzsim::machine_open(machine_.path()));
    tzsim::reset_user_settings();
    // 0x0822 shows up in the request body as maxMajor 8 and maxMinor 34 (0x08 and 0x22), as
    // expected_body spells out.
    tzhost_api::set_max_version(0x0822);
    // The TLS layer reads this variable for its trusted authorities, so the loopback server's
    // certificate is accepted.
    setenv("SSL_CERT_FILE", motdtest::certificates().ca_file.c_str(), 1);
    tzsim::set_environment("TZ_ORVANE_MOTD_KEY", motdtest::test_api_key());
    tzsim::unset_environment("TZ_ORVANE_MOTD_URL");
    // A wait that does nothing makes retries instant, so tests with failing replies never sleep.
    set_retry_wait([](std::chrono::milliseconds) {});
    // Clears the record that this process already fetched; without this, a fetch from an earlier
    // test would make every later call return an empty list.
    forget_motd_fetch();
  }
  void TearDown() override {
    forget_motd_fetch();
    // nullptr puts back the default wait.
    set_retry_wait(nullptr);
    tzsim::unset_environment("TZ_ORVANE_MOTD_URL");
    tzsim::unset_environment("TZ_ORVANE_MOTD_KEY");
    tzsim::reset_user_settings();
  }

  void use(const TestServer& server) { tzsim::set_environment("TZ_ORVANE_MOTD_URL", server.url().c_str()); }

  // Windows-style path of the cache inside the user's local application data; cache_unix maps it
  // to the host path that the test reads and writes.
  std::string cache_windows() const { return tzsim::local_app_data_folder() + "\\Velmarin\\tz.orvane\\motd.txt"; }
  std::string cache_unix() const { return tzsim::to_unix_path(cache_windows()); }
  bool cache_exists() const {
    struct stat st;
    // stat succeeds for any kind of entry, so a leftover folder or pipe also counts as present.
    return stat(cache_unix().c_str(), &st) == 0;
  }

  // A cache file with `bytes`, last written `age` seconds before `now`.
  void write_cache(const std::string& bytes, int64_t age, int64_t now = motd_now_seconds()) {
    // mkdir on a folder that already exists simply fails, which does no harm because the file is
    // opened next.
    std::string folder = tzsim::to_unix_path(tzsim::local_app_data_folder());
    mkdir((folder + "/Velmarin").c_str(), 0755);
    mkdir((folder + "/Velmarin/tz.orvane").c_str(), 0755);
    {
      std::ofstream out(cache_unix(), std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    // The age is set through the last-write time: with age 86400 and clock N, the file reads as
    // written at N - 86400, exactly one day old.
    ASSERT_TRUE(tzsim::set_file_last_write_time(cache_windows(), now - age));
  }

  // Reduces the messages to their texts, so a whole list can be compared in one expectation.
  static std::vector<std::string> texts(const std::vector<MotdMessage>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.text);
    return out;
  }

  tztest::TempDir machine_;
  static TestServer* shared_;
};

// SetUpTestSuite fills this pointer before the first test runs.
TestServer* MotdFetch::shared_ = nullptr;

using Texts = std::vector<std::string>;

// The cache serves for less than 86400 seconds: ages 86390 and 86399 come from the file, 86400 and
// 86410 go to the server, and a file stamped 3600 seconds in the future (age -3600) still counts
// as fresh.
TEST_F(MotdFetch, CacheAgeDecidesBetweenFileAndServer) {
  struct Case {
    int64_t age;
    bool from_cache;
  } cases[] = {{86390, true}, {86399, true}, {86400, false}, {86410, false}, {-3600, true}};
  // The machine's clock stands still, so the ages are exact to the second.
  const int64_t now = motd_now_seconds();
  tzsim::set_system_time(now);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    // Scripted anew each round, because a stale case uses up the one reply.
    TestServer& server = serve({json_reply(200, kServerReply)});
    // Each round must start unfetched, or the second round would get an empty list whatever the
    // cache holds.
    forget_motd_fetch();
    write_cache(kCachedReply, c.age, now);

    std::vector<MotdMessage> list = fetch_motd_messages();
    EXPECT_EQ(texts(list), Texts{c.from_cache ? "from cache" : "from server"});
    if (c.from_cache) {
      EXPECT_TRUE(server.events().empty()) << "a fresh cache makes no connection";
      // A fresh cache is left untouched, not rewritten.
      EXPECT_EQ(read_cache_bytes(cache_unix()), kCachedReply);
    } else {
      EXPECT_EQ(server.requests().size(), 1u);
      // A stale cache is overwritten with the server's reply.
      EXPECT_EQ(read_cache_bytes(cache_unix()), kServerReply);
    }
  }
}

TEST_F(MotdFetch, UnusableFreshCacheIsDeletedBeforeTheOnlineTest) {
  // Each entry is a fresh cache file that the reader must reject, ranging from wrong shapes to
  // cut-off text.
  const std::string cases[] = {
      "[1,2]",
      "{\"messages\":[",
      "{\"notes\":[]}",
      "{\"messages\":\"text\"}",
      "\xEF\xBB\xBF{\"messages\":[]}",
      "",
      "null",
      "{\"messages\":[{\"text\":\"a\x80\",\"type\":1}]}",  // cut at the bad byte, no longer JSON
  };
  TestServer& server = serve({json_reply(200, kServerReply)});
  // While offline the deletion itself is visible, because no server reply comes to overwrite the
  // file.
  tzsim::set_online(false);
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    // Ten seconds is well inside the day, so only the content makes the cache unusable.
    write_cache(bytes, 10);
    EXPECT_TRUE(fetch_motd_messages().empty());
    EXPECT_FALSE(cache_exists());
  }
  EXPECT_TRUE(server.events().empty()) << "offline: no connection at all";

  // Online, the server is asked instead and its reply replaces the file.
  tzsim::set_online(true);
  // Once online, a fresh but unusable cache leads to the server instead of to an empty list.
  write_cache("[1,2]", 10);
  EXPECT_EQ(texts(fetch_motd_messages()), Texts{"from server"});
  EXPECT_EQ(read_cache_bytes(cache_unix()), kServerReply);
}

// A cache 90000 seconds old is past the 86400-second limit; even marked read-only it is removed,
// and while offline nothing is written in its place.
TEST_F(MotdFetch, ReadOnlyStaleCacheIsDeleted) {
  write_cache(kCachedReply, 90000);
  ASSERT_TRUE(tzsim::set_file_read_only(cache_windows(), true));
  tzsim::set_online(false);
  serve({json_reply(200, kServerReply)});
  EXPECT_TRUE(fetch_motd_messages().empty());
  EXPECT_FALSE(cache_exists());
}

// A valid cache holding an empty list is a finished fetch: the server is not asked, even after the
// file is gone.
TEST_F(MotdFetch, EmptyFreshCachePostsNothingAndEndsFetching) {
  TestServer& server = serve({json_reply(200, kServerReply)});
  write_cache("{\"messages\":[]}", 5);
  EXPECT_TRUE(fetch_motd_messages().empty());
  std::remove(cache_unix().c_str());
  EXPECT_TRUE(fetch_motd_messages().empty()) << "fetched once: nothing more in this process";
  EXPECT_TRUE(server.events().empty());
}

TEST_F(MotdFetch, ValidReplyIsCachedWholeAndCompact) {
  const std::string reply =
      "{ \"messages\" : [ {\"text\": \"Grüße \\u00e9 100%\", \"type\": 1, \"extra\": true} ],\n"
      "  \"zeta\": {\"b\": 1, \"a\": [1, 2]} }";
  serve({json_reply(200, reply)});
  EXPECT_EQ(texts(fetch_motd_messages()), Texts{"Grüße é 100%"});
  EXPECT_EQ(read_cache_bytes(cache_unix()),
            "{\"messages\":[{\"extra\":true,\"text\":\"Grüße é 100%\",\"type\":1}],\"zeta\":{\"a\":[1,2],\"b\":1}}");
  // The key sent with the request never ends up in the stored file.
  EXPECT_EQ(read_cache_bytes(cache_unix()).find(motdtest::test_api_key()), std::string::npos);
}

// The element whose text is a number ends the list: "one" and "two" are kept, type 3 included, and
// "four" after it is dropped.
TEST_F(MotdFetch, BadElementEndsTheListAndTheCacheKeepsServingIt) {
  const char* const reply =
      R"({"messages":[{"text":"one","type":1},{"text":"two","type":3},{"text":5,"type":1},{"text":"four","type":1}]})";
  TestServer& server = serve({json_reply(200, reply)});
  EXPECT_EQ(texts(fetch_motd_messages()), (Texts{"one", "two"}));
  // Cached with "messages" cut to what was read.
  EXPECT_EQ(read_cache_bytes(cache_unix()), R"({"messages":[{"text":"one","type":1},{"text":"two","type":3}]})");

  forget_motd_fetch();  // the next load of the external
  // The 503 would show if the server were asked; because the fresh cache answers instead, there
  // are no events.
  server.script({json_reply(503, "")});
  EXPECT_EQ(texts(fetch_motd_messages()), (Texts{"one", "two"}));
  EXPECT_TRUE(server.events().empty());
}

TEST_F(MotdFetch, ElementRules) {
  struct Case {
    const char* messages;
    Texts texts;
    std::vector<int32_t> types;
  } cases[] = {
      {R"([{"text":"a","type":1},"plain",{"text":"c","type":1}])", {"a"}, {1}},
      {R"([{"text":"a","type":1},{"type":1},{"text":"c","type":1}])", {"a"}, {1}},
      {R"([{"text":"a","type":"1"}])", {}, {}},
      {R"([{"text":"a","type":2.9},{"text":"b","type":-2.5},{"text":"c","type":1e300},{"text":"d","type":4294967297}])",
       {"a", "b", "c", "d"},
       {2, -2, 0, 0}},
      {R"([{"text":"a\u0000b","type":1}])", {std::string("a\0b", 3)}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages);
    serve({json_reply(200, std::string("{\"messages\":") + c.messages + "}")});
    // With no fetch on record and no cache, each case goes to the server.
    forget_motd_fetch();
    std::remove(cache_unix().c_str());
    std::vector<MotdMessage> list = fetch_motd_messages();
    EXPECT_EQ(texts(list), c.texts);
    std::vector<int32_t> types;
    for (const auto& m : list) types.push_back(m.type);
    EXPECT_EQ(types, c.types);
  }
}

// Each byte of the body becomes two hex digits, so 0x80 becomes "80" and bytes that are not UTF-8
// can be put into a reply.
motdtest::Reply raw_reply(const std::string& body) {
  motdtest::Reply reply;
  // unsigned char keeps bytes from 0x80 upward positive; a signed char would be sign-extended to
  // ffffff80 and cut to "ff" by the buffer size.
  for (unsigned char c : body) {
    // Room for two hex digits and the terminating NUL.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", c);
    reply.body_hex += hex;
  }
  return reply;
}

// Bytes that are not UTF-8 end the list; the cache then holds what was read,
// in a form its reader takes, so the next loads post the same list without
// the server.
TEST_F(MotdFetch, InvalidUtf8TextEndsTheListAndTheCacheServesIt) {
  // In the first case the list stops before the element with the bad byte, while the valid
  // top-level member "note" stays in the cache.
  struct Case {
    std::string body;
    Texts texts;
    std::string cached;
  } cases[] = {
      {"{\"messages\":[{\"text\":\"ok\",\"type\":1},{\"text\":\"b\x80" "d\",\"type\":1}],\"note\":1}",
       {"ok"},
       R"({"messages":[{"text":"ok","type":1}],"note":1})"},
      // Elsewhere in the reply: only the messages' text and type are kept.
      {"{\"messages\":[{\"text\":\"ok\",\"type\":2,\"extra\":\"\x80\"}],\"note\":\"\xc0\xaf\"}",
       {"ok"},
       R"({"messages":[{"text":"ok","type":2}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cached);
    TestServer& server = serve({raw_reply(c.body)});
    forget_motd_fetch();
    std::remove(cache_unix().c_str());
    EXPECT_EQ(texts(fetch_motd_messages()), c.texts);
    EXPECT_EQ(read_cache_bytes(cache_unix()), c.cached);

    // Had the rewritten cache been unreadable, the 503 would have been fetched, so an empty event
    // list shows that the cache reader accepts it.
    server.script({json_reply(503, "")});
    forget_motd_fetch();  // the next load of the external
    EXPECT_EQ(texts(fetch_motd_messages()), c.texts);
    EXPECT_TRUE(server.events().empty());
  }
}

// A rejected reply leaves no cache and no fetch on record, so the second scripted reply succeeds
// within the same process.
TEST_F(MotdFetch, RejectedRepliesCacheNothingAndAllowAnotherTry) {
  const motdtest::Reply cases[] = {
      json_reply(200, R"({"messages":"not a list"})"),
      json_reply(200, R"([{"text":"a","type":1}])"),
      json_reply(200, ""),
      json_reply(404, R"({"errorMessage":"gone"})"),
  };
  for (const auto& reply : cases) {
    SCOPED_TRACE(reply.body);
    serve({reply, json_reply(200, kServerReply)});
    EXPECT_TRUE(fetch_motd_messages().empty());
    EXPECT_FALSE(cache_exists());
    // Not fetched yet, so the same process may ask again.
    EXPECT_EQ(texts(fetch_motd_messages()), Texts{"from server"});
    // Removed and forgotten so that the next case starts from nothing.
    std::remove(cache_unix().c_str());
    forget_motd_fetch();
  }
}

// Too large a reply is neither posted, cached nor retried.
TEST_F(MotdFetch, OversizedReplyIsRefusedWhole) {
  for (const char* framing : {"length", "chunked"}) {
    SCOPED_TRACE(framing);
    motdtest::Reply big = json_reply(200, kServerReply);
    // One byte past 1 MiB: 1048576 + 1 = 1048577 bytes.
    big.pad_to = (1 << 20) + 1;
    big.framing = framing;
    // The good second reply is never requested; requests stays at 1, so the refusal is not
    // retried.
    TestServer& server = serve({big, json_reply(200, kServerReply)});
    forget_motd_fetch();
    EXPECT_TRUE(fetch_motd_messages().empty());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(cache_exists());
  }
}

// Only a regular file of at most 1 MiB is read as the cache; anything else
// counts as unusable and the server is asked.
TEST_F(MotdFetch, CacheIsReadOnlyAsAPlainFileOfAtMostOneMebibyte) {
  // kCachedReply padded with blanks to exactly 1048576 bytes; trailing blanks keep it valid JSON.
  const std::string at_limit = std::string(kCachedReply) + std::string((1 << 20) - std::string(kCachedReply).size(), ' ');
  struct Case {
    const char* what;
    std::string bytes;
    bool from_cache;
  } cases[] = {{"exactly 1 MiB", at_limit, true}, {"one byte more", at_limit + " ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer& server = serve({json_reply(200, kServerReply)});
    forget_motd_fetch();
    write_cache(c.bytes, 10);
    EXPECT_EQ(texts(fetch_motd_messages()), Texts{c.from_cache ? "from cache" : "from server"});
    EXPECT_EQ(server.requests().size(), c.from_cache ? 0u : 1u);
  }

  // A pipe where the file should be would never end (or never start): it is
  // not opened, and the server's reply replaces it.
  TestServer& server = serve({json_reply(200, kServerReply)});
  forget_motd_fetch();
  // Written first so that the folders exist, then swapped for a named pipe at the same path, since
  // mkfifo fails where a file exists.
  write_cache(kCachedReply, 10);
  std::remove(cache_unix().c_str());
  ASSERT_EQ(mkfifo(cache_unix().c_str(), 0644), 0);
  EXPECT_EQ(texts(fetch_motd_messages()), Texts{"from server"});
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(read_cache_bytes(cache_unix()), kServerReply);

  // The same for a link to a device without an end.
  forget_motd_fetch();
  std::remove(cache_unix().c_str());
  // A link to an endless device stands where the cache file goes; the server's reply then takes
  // its place.
  ASSERT_EQ(symlink("/dev/zero", cache_unix().c_str()), 0);
  // The previous reply was used up, so the server is scripted again.
  server.script({json_reply(200, kServerReply)});
  EXPECT_EQ(texts(fetch_motd_messages()), Texts{"from server"});
  EXPECT_EQ(read_cache_bytes(cache_unix()), kServerReply);
}

TEST_F(MotdFetch, RedirectIsNotFollowedAndNothingIsCached) {
  TestServer::Options options;
  options.replies = {json_reply(200, kServerReply)};
  TestServer elsewhere(options);
  ASSERT_TRUE(elsewhere.started());
  motdtest::Reply redirect = json_reply(302, "");
  // Following this Location would reach a server ready with a good reply, so an empty list shows
  // that it was not followed.
  redirect.headers = {{"Location", elsewhere.url() + "/v1/motd"}};
  TestServer& server = serve({redirect});
  EXPECT_TRUE(fetch_motd_messages().empty());
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(cache_exists());
  EXPECT_TRUE(elsewhere.events().empty());
}

// The settings come from the machine's environment, which starts as the
// process's: a change there is what counts.
TEST_F(MotdFetch, SettingsAreReadFromTheMachineEnvironment) {
  TestServer& server = serve({json_reply(200, kServerReply)});
  // Set in the process but removed from the machine; the machine's copy is the one read, so there
  // is no address.
  setenv("TZ_ORVANE_MOTD_URL", server.url().c_str(), 1);
  tzsim::unset_environment("TZ_ORVANE_MOTD_URL");
  EXPECT_TRUE(fetch_motd_messages().empty()) << "removed from the machine";
  EXPECT_TRUE(server.events().empty());

  // A machine opened now starts with the process's variables.
  unsetenv("TZ_ORVANE_MOTD_KEY");
  setenv("TZ_ORVANE_MOTD_KEY", motdtest::test_api_key(), 1);
  tztest::TempDir other;
  ASSERT_TRUE(tzsim::machine_open(other.path()));
  // Removed from the process after the machine opened; the machine keeps its own copies.
  unsetenv("TZ_ORVANE_MOTD_URL");
  unsetenv("TZ_ORVANE_MOTD_KEY");
  // The lower-case name still finds the variable, so machine variable names match without regard
  // to case.
  EXPECT_EQ(tzsim::get_environment("tz_orvane_motd_url"), server.url());
  EXPECT_EQ(texts(fetch_motd_messages()), Texts{"from server"});
}

TEST_F(MotdFetch, CacheThatCannotBeSavedStillPosts) {
  std::string folder = tzsim::to_unix_path(tzsim::local_app_data_folder());
  mkdir((folder + "/Velmarin").c_str(), 0755);
  // A plain file with the name of the inner folder makes saving fail.
  std::ofstream(folder + "/Velmarin/tz.orvane") << "a file where the folder goes";
  serve({json_reply(200, kServerReply)});
  EXPECT_EQ(texts(fetch_motd_messages()), Texts{"from server"});
  EXPECT_TRUE(fetch_motd_messages().empty()) << "the fetch counts as done";
}

TEST_F(MotdFetch, NoSettingsOrOfflineMeansNoConnection) {
  TestServer& server = serve({json_reply(200, kServerReply)});
  tzsim::unset_environment("TZ_ORVANE_MOTD_URL");
  EXPECT_TRUE(fetch_motd_messages().empty());  // no address
  use(server);
  tzsim::unset_environment("TZ_ORVANE_MOTD_KEY");
  EXPECT_TRUE(fetch_motd_messages().empty());  // no key
  // A key that could end the header line and start another is never sent.
  for (const char* bad : {"abc\r\nx-other: 1", "two words", "tab\tkey", "caf\xc3\xa9"}) {
    // Each key with a control character, a blank or a non-ASCII byte gives an empty list without
    // any connection.
    tzsim::set_environment("TZ_ORVANE_MOTD_KEY", bad);
    EXPECT_TRUE(fetch_motd_messages().empty()) << bad;
  }
  tzsim::set_environment("TZ_ORVANE_MOTD_KEY", motdtest::test_api_key());
  // With complete settings but offline there is still no connection and nothing is cached.
  tzsim::set_online(false);
  EXPECT_TRUE(fetch_motd_messages().empty());
  EXPECT_TRUE(server.events().empty());
  EXPECT_FALSE(cache_exists());

  // Back online, the same settings succeed, so each earlier empty list came from its one missing
  // condition.
  tzsim::set_online(true);
  EXPECT_EQ(texts(fetch_motd_messages()), Texts{"from server"});
}

TEST_F(MotdFetch, UnreachableServerFailsTheOnlineTest) {
  // A server that is gone: the connection check fails and no request is made.
  int port = motdtest::closed_port();
  ASSERT_NE(port, 0);
  tzsim::set_environment("TZ_ORVANE_MOTD_URL", ("https://127.0.0.1:" + std::to_string(port)).c_str());
  // Counts retry waits; zero shows that no attempt was retried.
  int waits = 0;
  set_retry_wait([&](std::chrono::milliseconds) { ++waits; });
  EXPECT_TRUE(fetch_motd_messages().empty());
  EXPECT_EQ(waits, 0);
}

// Members are in a fixed sorted order; the os members appear only when the version query works,
// and usrLocale only when a locale is set.
std::string expected_body(bool locale, bool os) {
  std::string s = "{\"maxMajor\":8,\"maxMinor\":34,\"maxPlatform\":" + std::to_string(TZ_PLATFORM_BITS);
  if (os)
    s += ",\"osBuild\":19045,\"osCSDver\":\"\",\"osMajor\":10,\"osMinor\":0,\"osPlatform\":2,\"osProdType\":1,"
         "\"osReserved\":0,\"osSPmajor\":0,\"osSPminor\":0,\"osSuite\":256";
  s += ",\"prodBuild\":20210521,\"prodId\":2,\"prodMajor\":1,\"prodMinor\":2,\"prodRevision\":" +
       std::to_string(TZ_BUILD_NUMBER);
  if (locale) s += ",\"usrLocale\":\"en-US\"";
  return s + "}";
}

// Covers all four combinations of a locale being set and the version query working.
TEST_F(MotdFetch, RequestBodyForAFixedMachine) {
  struct Case {
    bool locale, os;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.locale) + std::to_string(c.os));
    // An empty locale leaves usrLocale out of the body.
    tzsim::set_user_locale(c.locale ? "en-US" : "");
    tzsim::set_os_version(10, 0, 19045);
    // A failing version query drops every os member.
    tzsim::set_os_version_fails(!c.os);
    TestServer& server = serve({json_reply(200, kServerReply)});
    forget_motd_fetch();
    std::remove(cache_unix().c_str());
    EXPECT_EQ(texts(fetch_motd_messages()), Texts{"from server"});

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/motd");
    EXPECT_EQ(motdtest::header_value(requests[0].headers, "x-api-key"), std::string(motdtest::test_api_key()));
    EXPECT_EQ(motdtest::header_value(requests[0].headers, "Content-Type"), std::string("application/json"));
    EXPECT_EQ(requests[0].body, expected_body(c.locale, c.os));
  }
  // Set back so that later tests see a working version query.
  tzsim::set_os_version_fails(false);
}

}  // namespace
