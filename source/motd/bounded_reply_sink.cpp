/*
 * Out-of-line bodies of the bounded sink's members. Every write, single byte or run, goes through
 * store, which appends under the mutex until one byte past the limit. A write that leaves the sink
 * over its limit, or that comes after refuse, fails its task with ReplyTooLarge instead of
 * returning a count.
 */
#include "motd/bounded_reply_sink.h"

BoundedReplySink::BoundedReplySink(size_t limit)
    : concurrency::streams::details::streambuf_state_manager<uint8_t>(std::ios_base::out), limit_(limit) {}

// Closing the write side here ends the base's write state before the sink is torn down.
BoundedReplySink::~BoundedReplySink() { this->_close_write(); }

bool BoundedReplySink::over_limit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return over_;
}

void BoundedReplySink::refuse() {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_ = true;
}

std::string BoundedReplySink::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::move(bytes_);
}

bool BoundedReplySink::store(const uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (refused_ || over_) return false;
  // One byte past the limit is kept, to tell "exactly the limit" from more.
  size_t room = limit_ + 1 - bytes_.size();
  // With limit 4, 3 bytes kept and 5 offered: room is 2, 2 are appended, size 5 exceeds 4, so
  // over_ is set and this write already fails; room cannot underflow, as a size of limit + 1
  // returns above.
  size_t n = count < room ? count : room;
  bytes_.append(reinterpret_cast<const char*>(data), n);
  if (bytes_.size() > limit_) over_ = true;
  return !over_;
}

pplx::task<BoundedReplySink::int_type> BoundedReplySink::_putc(uint8_t ch) {
  // The failure travels in the returned task, not as an exception thrown from here.
  if (!store(&ch, 1)) return pplx::task_from_exception<int_type>(std::make_exception_ptr(ReplyTooLarge()));
  return pplx::task_from_result<int_type>(ch);
}

pplx::task<size_t> BoundedReplySink::_putn(const uint8_t* ptr, size_t count) {
  if (!store(ptr, count)) return pplx::task_from_exception<size_t>(std::make_exception_ptr(ReplyTooLarge()));
  return pplx::task_from_result<size_t>(count);
}

ReplyTooLarge::ReplyTooLarge() : std::runtime_error("the announcement server's reply is too large") {}

