// The reference counting shared by the external's own COM-style classes.
#pragma once

#include <atomic>
#include <cstdint>

#include "tz_windows.h"

// A reference count that starts at 1 (the creator's reference) and changes
// only by atomic increment and decrement. Both operations return the value
// their own atomic step produced, so a caller deciding to destroy an object
// never re-reads a count that another thread may already have changed.
// Classes that cannot derive from RefCounted (stream interfaces with their
// own base chain) hold one of these as their first data member.
class RefCount {
 public:
  RefCount() = default;
  RefCount(const RefCount&) = delete;
  RefCount& operator=(const RefCount&) = delete;

  ULONG Increment() { return count_.fetch_add(1) + 1; }
  ULONG Decrement() { return count_.fetch_sub(1) - 1; }

 private:
  std::atomic<uint32_t> count_{1};
};

static_assert(sizeof(RefCount) == sizeof(uint32_t), "the count is a plain 32-bit word");
static_assert(std::atomic<uint32_t>::is_always_lock_free,
              "the count must be interlocked, not locked");

// Base of the own classes that answer only IUnknown. Objects live on the
// ordinary heap and are never deleted directly: every owner gives up its
// reference with Release, and the last Release runs the virtual destructor
// of the most derived class.
class RefCounted : public IUnknown {
 public:
  // Only IUnknown is answered; *ppv is null unless S_OK is returned.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) final;
  ULONG STDMETHODCALLTYPE AddRef() final;
  // Returns the count left; 0 means the object is gone.
  ULONG STDMETHODCALLTYPE Release() final;

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  RefCount refcount_;
};
