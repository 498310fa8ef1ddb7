// A real HTTPS server on 127.0.0.1 for the announcement tests: the scripted
// Python server next to this file, run as a child process with a
// certificate made for it by openssl. Shared by the unit and host suites.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tzhost_run.h"

extern char** environ;

namespace motdtest {

// A throwaway certificate authority with a server certificate for
// 127.0.0.1, and a second, untrusted one. Made once per test process.
struct Certificates {
  bool ok = false;
  std::string ca_file;  // what clients trust (SSL_CERT_FILE)
  std::string server_cert, server_key;
  std::string rogue_cert, rogue_key;  // signed by a CA nobody trusts
  std::string misnamed_cert, misnamed_key;  // trusted CA, but issued for another host
};

inline bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A server certificate `name` for the host names in `san`, signed by the
// authority `ca` made before.
inline bool sign_certificate(const std::string& dir, const std::string& ca, const std::string& name,
                             const std::string& san) {
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  {
    std::ofstream ext(dir + "/" + name + ".ext");
    ext << "subjectAltName=" << san << "\n"
        << "basicConstraints=critical,CA:FALSE\n"
           "extendedKeyUsage=serverAuth\n";
  }
  return run_quietly("openssl req " + ec + " -keyout '" + dir + "/" + name + ".key' -out '" + dir + "/" + name +
                     ".csr' -subj '/CN=" + name + "'") &&
         run_quietly("openssl x509 -req -in '" + dir + "/" + name + ".csr' -CA '" + dir + "/" + ca + ".pem' -CAkey '" +
                     dir + "/" + ca + ".key' -CAcreateserial -out '" + dir + "/" + name + ".pem' -days 2 -extfile '" +
                     dir + "/" + name + ".ext'");
}

// A new certificate authority `ca` and a server certificate `name` for
// 127.0.0.1 signed by it.
inline bool make_signed_certificate(const std::string& dir, const std::string& ca, const std::string& name) {
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  return run_quietly("openssl req -x509 " + ec + " -keyout '" + dir + "/" + ca + ".key' -out '" + dir + "/" + ca +
                     ".pem' -days 2 -subj '/CN=tz.orvane test " + ca +
                     "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign") &&
         sign_certificate(dir, ca, name, "IP:127.0.0.1,DNS:localhost");
}

inline const Certificates& certificates() {
  static tztest::TempDir dir;
  static Certificates certs = [] {
    Certificates c;
    const std::string d = dir.path();
    c.ok = !d.empty() && make_signed_certificate(d, "ca", "server") &&
           sign_certificate(d, "ca", "misnamed", "DNS:elsewhere.invalid") &&
           make_signed_certificate(d, "rogue-ca", "rogue");
    c.ca_file = d + "/ca.pem";
    c.server_cert = d + "/server.pem";
    c.server_key = d + "/server.key";
    c.rogue_cert = d + "/rogue.pem";
    c.rogue_key = d + "/rogue.key";
    c.misnamed_cert = d + "/misnamed.pem";
    c.misnamed_key = d + "/misnamed.key";
    return c;
  }();
  return certs;
}

struct Reply {
  int status = 200;
  std::string body;
  std::optional<std::string> content_type = std::string("application/json");
  std::string body_hex;  // raw bytes instead of `body` when set
  double delay = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // more headers
  long long pad_to = 0;                  // blanks appended up to this many body bytes
  std::string framing = "length";        // "length", "chunked" or "close"
  long long declared_length = -1;        // a Content-Length other than the true one
};

inline Reply json_reply(int status, const std::string& body) {
  Reply r;
  r.status = status;
  r.body = body;
  return r;
}

// One line of the server's log.
struct Event {
  std::string kind;  // connect, probe, tls-failed, request, incomplete, io-failed, sent
  std::string method, target, headers, body, reason;
  long long sent = 0;  // for "sent": body bytes written; `reason` is complete or aborted
};

inline std::string json_quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

inline std::string from_hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  for (;;) {
    size_t j = line.find('\t', i);
    out.push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return out;
}

class TestServer {
 public:
  struct Options {
    std::vector<Reply> replies;
    bool silent = false;            // accepts connections and never answers
    bool untrusted = false;         // presents the rogue CA's certificate
    bool misnamed = false;          // presents a trusted certificate for another host
    double lifetime_seconds = 300;  // the server ends itself after this
  };

  explicit TestServer(const Options& options) {
    const Certificates& certs = certificates();
    if (!certs.ok || dir_.path().empty()) return;
    log_path_ = dir_.path() + "/requests.log";
    script_path_ = dir_.path() + "/script.json";
    std::string port_path = dir_.path() + "/port";
    script(options.replies);
    std::vector<std::string> args = {"python3",
                                     "-S",
                                     TZ_TEST_SOURCE_DIR "/motd/motd_server.py",
                                     "--cert",
                                     options.untrusted  ? certs.rogue_cert
                                     : options.misnamed ? certs.misnamed_cert
                                                        : certs.server_cert,
                                     "--key",
                                     options.untrusted  ? certs.rogue_key
                                     : options.misnamed ? certs.misnamed_key
                                                        : certs.server_key,
                                     "--port-file",
                                     port_path,
                                     "--log",
                                     log_path_,
                                     "--script",
                                     script_path_,
                                     "--lifetime",
                                     std::to_string(options.lifetime_seconds)};
    if (options.silent) args.push_back("--silent");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::string output = dir_.path() + "/server.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = -1;
      return;
    }
    // The server writes its port once it listens.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(port_path);
      if (in >> port_ && port_ > 0) return;
      port_ = 0;
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
  }

  ~TestServer() { stop(); }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool started() const { return pid_ > 0 && port_ > 0; }

  // Replaces the replies (the next request gets the first one) and empties
  // the log, so that one server serves one test case after another.
  void script(const std::vector<Reply>& replies) {
    std::string tmp = script_path_ + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << "{\"generation\":" << ++generation_ << ",\"replies\":[";
      for (size_t i = 0; i < replies.size(); ++i) {
        const Reply& r = replies[i];
        out << (i ? "," : "") << "{\"status\":" << r.status << ",\"delay\":" << r.delay
            << ",\"content_type\":" << (r.content_type ? json_quote(*r.content_type) : std::string("null"))
            << ",\"pad_to\":" << r.pad_to << ",\"framing\":" << json_quote(r.framing) << ",\"headers\":[";
        for (size_t h = 0; h < r.headers.size(); ++h)
          out << (h ? "," : "") << "[" << json_quote(r.headers[h].first) << "," << json_quote(r.headers[h].second)
              << "]";
        out << "]";
        if (r.declared_length >= 0) out << ",\"declared_length\":" << r.declared_length;
        if (!r.body_hex.empty())
          out << ",\"body_hex\":" << json_quote(r.body_hex);
        else
          out << ",\"body\":" << json_quote(r.body);
        out << "}";
      }
      out << "]}";
    }
    std::rename(tmp.c_str(), script_path_.c_str());
    std::ofstream(log_path_, std::ios::trunc);
  }
  int port() const { return port_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // Ends the server: SIGTERM, then SIGKILL when it has not gone in 5 s.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }

  std::vector<Event> events() const {
    std::vector<Event> out;
    std::ifstream in(log_path_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f = split_tabs(line);
      Event e;
      e.kind = f[0];
      if (e.kind == "request" && f.size() == 5) {
        e.method = f[1];
        e.target = f[2];
        e.headers = from_hex(f[3]);
        e.body = from_hex(f[4]);
      } else if (e.kind == "sent" && f.size() == 3) {
        e.sent = std::stoll(f[1]);
        e.reason = f[2];
      } else if (f.size() > 1) {
        e.reason = f[1];
      }
      out.push_back(e);
    }
    return out;
  }

  std::vector<Event> requests() const { return of_kind("request"); }

  std::vector<Event> of_kind(const std::string& kind) const {
    std::vector<Event> out;
    for (auto& e : events())
      if (e.kind == kind) out.push_back(e);
    return out;
  }

  // Waits up to 5 s until the log holds at least `n` events of `kind`: the
  // server logs a failed handshake or a probe a little after the client has
  // moved on.
  size_t wait_for(const std::string& kind, size_t n) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t count = of_kind(kind).size();
    while (count < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      count = of_kind(kind).size();
    }
    return count;
  }

 private:
  tztest::TempDir dir_;
  std::string log_path_;
  std::string script_path_;
  int generation_ = 0;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The value of header `name` (case-insensitive) in "Name: value" lines, or
// nullopt when absent.
inline std::optional<std::string> header_value(const std::string& headers, const std::string& name) {
  std::istringstream in(headers);
  std::string line;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (lower(line.substr(0, colon)) != lower(name)) continue;
    size_t v = line.find_first_not_of(' ', colon + 1);
    return v == std::string::npos ? std::string() : line.substr(v);
  }
  return std::nullopt;
}

// A loopback port with nothing listening on it.
inline int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// A key of the form the server expects: 40 letters and digits.
inline const char* test_api_key() { return "TzOrvaneTestKey0123456789abcdefghijKLMNO"; }

}  // namespace motdtest
