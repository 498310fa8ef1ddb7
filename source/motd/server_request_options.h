// What the rest of the program knows of the announcement server's client
// without the client library's headers (they cost seconds of compile time
// in every file that includes them): the error codes it reports, the reply
// size limit, its error for a reply over that limit, and the hooks that
// tests use to replace its waits, its clock and its budget.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>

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

// A reply over the size limit: refused whole, never retried.
class ReplyTooLarge : public std::runtime_error {
 public:
  ReplyTooLarge();
};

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
