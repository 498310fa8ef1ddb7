// One interface reference held for the length of a scope.
#pragma once

// Filled through out() by a call that hands out a reference; released when
// the holder goes.
template <class T>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (p_) p_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  T** out() { return &p_; }
  // Takes a reference of its own to `p` (null: holds nothing); the holder
  // must be empty.
  void share(T* p) {
    p_ = p;
    if (p_) p_->AddRef();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
