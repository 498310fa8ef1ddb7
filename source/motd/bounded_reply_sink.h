// Where the client library writes a reply's body: a write-only stream
// buffer that keeps at most a limit of bytes and then refuses to take more,
// which makes the library stop reading and drop the connection. Defined
// here whole: only the client's own file builds one, so the library's
// stream buffer templates are compiled there alone.
#pragma once

#include <cpprest/astreambuf.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "motd/server_request_options.h"

class BoundedReplySink : public concurrency::streams::details::streambuf_state_manager<uint8_t> {
 public:
  using int_type = concurrency::streams::details::streambuf_state_manager<uint8_t>::int_type;
  using pos_type = concurrency::streams::details::streambuf_state_manager<uint8_t>::pos_type;
  using off_type = concurrency::streams::details::streambuf_state_manager<uint8_t>::off_type;

  explicit BoundedReplySink(size_t limit)
      : concurrency::streams::details::streambuf_state_manager<uint8_t>(std::ios_base::out), limit_(limit) {}
  ~BoundedReplySink() override { this->_close_write(); }

  // True once more than `limit` bytes were offered.
  bool over_limit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return over_;
  }
  // From now on every write fails (a reply whose body is not wanted).
  void refuse() {
    std::lock_guard<std::mutex> lock(mutex_);
    refused_ = true;
  }
  // The bytes kept so far (at most limit + 1), moved out.
  std::string take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(bytes_);
  }

  bool can_seek() const override { return false; }
  bool has_size() const override { return false; }
  size_t buffer_size(std::ios_base::openmode) const override { return 0; }
  void set_buffer_size(size_t, std::ios_base::openmode) override {}
  size_t in_avail() const override { return 0; }
  pos_type getpos(std::ios_base::openmode) const override { return static_cast<pos_type>(traits::eof()); }
  pos_type seekpos(pos_type, std::ios_base::openmode) override { return static_cast<pos_type>(traits::eof()); }
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
    return static_cast<pos_type>(traits::eof());
  }
  bool acquire(uint8_t*& ptr, size_t& count) override {
    ptr = nullptr;
    count = 0;
    return false;
  }
  void release(uint8_t*, size_t) override {}

 protected:
  pplx::task<int_type> _putc(uint8_t ch) override {
    if (!store(&ch, 1)) return pplx::task_from_exception<int_type>(std::make_exception_ptr(ReplyTooLarge()));
    return pplx::task_from_result<int_type>(ch);
  }
  pplx::task<size_t> _putn(const uint8_t* ptr, size_t count) override {
    if (!store(ptr, count)) return pplx::task_from_exception<size_t>(std::make_exception_ptr(ReplyTooLarge()));
    return pplx::task_from_result<size_t>(count);
  }
  // Write-only: every read finds the end.
  pplx::task<int_type> _bumpc() override { return pplx::task_from_result<int_type>(traits::eof()); }
  int_type _sbumpc() override { return traits::eof(); }
  pplx::task<int_type> _getc() override { return pplx::task_from_result<int_type>(traits::eof()); }
  int_type _sgetc() override { return traits::eof(); }
  pplx::task<int_type> _nextc() override { return pplx::task_from_result<int_type>(traits::eof()); }
  pplx::task<int_type> _ungetc() override { return pplx::task_from_result<int_type>(traits::eof()); }
  pplx::task<size_t> _getn(uint8_t*, size_t) override { return pplx::task_from_result<size_t>(0); }
  size_t _scopy(uint8_t*, size_t) override { return 0; }
  pplx::task<bool> _sync() override { return pplx::task_from_result(true); }
  uint8_t* _alloc(size_t) override { return nullptr; }
  void _commit(size_t) override {}

 private:
  // Keeps what fits below limit + 1; false once over the limit or refused.
  bool store(const uint8_t* data, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refused_ || over_) return false;
    // One byte past the limit is kept, to tell "exactly the limit" from more.
    size_t room = limit_ + 1 - bytes_.size();
    size_t n = count < room ? count : room;
    bytes_.append(reinterpret_cast<const char*>(data), n);
    if (bytes_.size() > limit_) over_ = true;
    return !over_;
  }

  const size_t limit_;
  mutable std::mutex mutex_;
  std::string bytes_;
  bool over_ = false;
  bool refused_ = false;
};
