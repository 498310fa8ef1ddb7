// WinINet's connection checks. The machine's connection state is a
// setting; a connection check to a URL really opens a TCP connection to the
// URL's host and port, within a short bound, and closes it at once.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "../sim/sim_internal.h"
#include "../sim/user_state.h"
#include "tz_windows.h"

namespace {

// Real-time budget in milliseconds for one whole check. Every resolved address draws on this same
// budget; no address gets a fresh one.
const int kConnectBoundMs = 2000;

struct HostPort {
  std::string host;
  std::string port;
};

// Lowercases ASCII letters only, so the scheme compares without regard to case. Other bytes,
// including UTF-8 ones, stay as they are.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Splits "scheme://[user@]host[:port][/...]". Returns 0 or a WinINet error.
DWORD parse_url(const std::string& url, HostPort& out) {
  size_t colon = url.find("://");
  // A position of 0 means the scheme is empty, as in "://host".
  if (colon == std::string::npos || colon == 0) return ERROR_INTERNET_INVALID_URL;
  std::string scheme = lower(url.substr(0, colon));
  std::string default_port;
  if (scheme == "https")
    default_port = "443";
  else if (scheme == "http")
    default_port = "80";
  else
    return ERROR_INTERNET_UNRECOGNIZED_SCHEME;

  size_t start = colon + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Only the text after the last '@' is kept, so any user part is dropped before the host and port
  // are split.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);

  std::string host, port;
  // Inside brackets, colons do not separate the port. For example, "[::1]:8080" gives host "::1"
  // and port "8080". Any text after ']' that does not start with ':' is rejected.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return ERROR_INTERNET_INVALID_URL;
    host = authority.substr(1, close - 1);
    std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return ERROR_INTERNET_INVALID_URL;
      port = rest.substr(1);
    }
  } else {
    size_t c = authority.find(':');
    host = authority.substr(0, c);
    if (c != std::string::npos) port = authority.substr(c + 1);
  }
  if (host.empty()) return ERROR_INTERNET_INVALID_URL;
  if (port.empty()) {
    port = default_port;
  } else {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return ERROR_INTERNET_INVALID_URL;
    long n = std::strtol(port.c_str(), nullptr, 10);
    if (n < 1 || n > 65535) return ERROR_INTERNET_INVALID_URL;
  }
  out.host = host;
  out.port = port;
  return 0;
}

// One non-blocking connect, waited for at most `ms` milliseconds.
bool connect_within(const addrinfo* ai, int ms) {
  // The socket is non-blocking, so connect returns at once with EINPROGRESS and the wait can be
  // bounded by poll.
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return false;
  bool ok = false;
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int r;
    do {
      r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    // A result of 1 means the socket is writable and the attempt has finished. Whether it
    // succeeded is read from SO_ERROR. On a timeout, r is 0 and ok stays false.
    if (r == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  close(fd);
  return ok;
}

DWORD check_connection(const HostPort& target) {
  addrinfo hints{};
  // AF_UNSPEC lets both IPv4 and IPv6 addresses come back. They are tried in the order the
  // resolver lists them.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &list) != 0 || !list)
    return ERROR_INTERNET_NAME_NOT_RESOLVED;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectBoundMs);
  DWORD result = ERROR_INTERNET_CANNOT_CONNECT;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    // Each address gets only the time still left. For example, if the first address uses 1500 ms,
    // the second gets 500.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // A timeout is reported only when the budget is used up before another address is tried. If
      // the last address fails, the result stays ERROR_INTERNET_CANNOT_CONNECT.
      result = ERROR_INTERNET_TIMEOUT;
      break;
    }
    if (connect_within(ai, static_cast<int>(left.count()))) {
      result = 0;
      break;
    }
  }
  freeaddrinfo(list);
  return result;
}

}  // namespace

extern "C" BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved) {
  bool online = tzsim::detail::user_state().online;
  if (flags) *flags = online ? (INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED) : INTERNET_CONNECTION_OFFLINE;
  if (!online) SetLastError(ERROR_NOT_CONNECTED);
  return online ? TRUE : FALSE;
}

extern "C" BOOL InternetCheckConnectionW(LPCWSTR url, DWORD flags, DWORD reserved) {
  // The offline setting fails the check before the URL is even looked at.
  if (!tzsim::detail::user_state().online) {
    SetLastError(ERROR_NOT_CONNECTED);
    return FALSE;
  }
  // Without a URL Windows would pick a server from its own records; this
  // machine has none.
  if (!url || !*url) {
    SetLastError(ERROR_NOT_CONNECTED);
    return FALSE;
  }
  HostPort target;
  DWORD error = parse_url(tzsim::detail::to_utf8(url), target);
  // A parse error skips the connection attempt, and that error becomes the last error.
  if (error == 0) error = check_connection(target);
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
