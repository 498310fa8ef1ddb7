// The recogniser's view of the beam: the beam's float samples served as
// 16-bit PCM, waiting in short pauses until the requested sound has arrived.
// A stop wakes a waiting read at once: the pauses are waits on an event that
// the stop signals, since whoever stops the stream may then wait for the
// reading thread to finish while the machine's clock stands still.
#pragma once

#include <atomic>
#include <vector>

#include "common/refcounted.h"
#include "tz_windows.h"

class KinectAudioStream : public IStream {
 public:
  // Holds a reference on `source` for as long as the recogniser may read.
  explicit KinectAudioStream(IStream* source);

  // False when the stop event could not be made: such a stream cannot be
  // stopped while a read waits, so it must not be used.
  bool Usable() const { return wake_ != nullptr; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

  // While false, Read returns at once with nothing; clearing it wakes a read
  // that waits for sound.
  void SetRunning(bool running);
  bool Running() const { return running_.load(); }

  // The most one Read serves: a larger request gets this many bytes.
  static constexpr ULONG kMaxReadBytes = 1u << 20;
  // The pause between looks at the beam while sound is missing.
  static constexpr DWORD kPauseMilliseconds = 50;

 private:
  virtual ~KinectAudioStream();

  RefCount refcount_;
  IStream* source_;
  std::atomic<bool> running_{false};
  HANDLE wake_ = nullptr;  // manual reset; signalled while not running
  std::vector<unsigned char> floats_;  // only the reading thread touches it
};
